// The English crash-report dialog and the mail it sends.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#define IDD_CRASH_REPORT 199
#define IDC_CRASH_DONT_SEND 200
#define IDC_CRASH_TEXT 201
#define IDC_CRASH_SEND 202
#define IDC_CRASH_DETAILS 203

INT_PTR CALLBACK CrashReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Asks, mails the files on "Send Error Report", and ends the process (exit code 1).
[[noreturn]] void ShowCrashReportDialog(const std::vector<std::string>& files);

// The attachment name of a report file: the part after the last separator,
// ".log" (exactly) turned into ".txt".
std::string CrashAttachmentName(const std::string& path);
