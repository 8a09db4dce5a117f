// Texts for TinyXML. The system's TinyXML 2.6.2 steps over a UTF-8 sequence
// by its lead byte alone, so a sequence cut short (above all at the end of
// the text) makes it read past the terminating zero. Every text is checked
// before it gets there and handed over with zero padding.
#pragma once

#include <tinyxml.h>

#include <string>

// Whether TinyXML may read `text` in `encoding`: valid UTF-8 unless the text
// declares another encoding (and `encoding` leaves TinyXML to follow it).
// On refusal `why` says where the text went wrong.
bool CheckXmlText(const std::string& text, TiXmlEncoding encoding, std::string* why);

// Parses `text` into `document` after the check. A refused text leaves the
// document in error as malformed XML does (ErrorId TIXML_ERROR) and returns
// false with the reason in `why` (when given); otherwise the result is
// !document->Error().
bool ParseXmlText(TiXmlDocument* document, const std::string& text, TiXmlEncoding encoding,
                  std::string* why = nullptr);
