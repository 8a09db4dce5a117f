/*
 * Asks the user whether to send a crash report, mails the given files on consent and ends the
 * process either way. The dialog procedure passes the chosen button through EndDialog, and
 * ShowCrashReportDialog acts on that result. Each file is attached under the name
 * CrashAttachmentName derives from its path.
 */
#include "Reporting/CrashReportDialog.h"

#include "Reporting/CrashHandler.h"
#include "Reporting/ReportingSettings.h"
#include "Reporting/SmtpMail.h"

// "C:\Logs\saver.log" becomes "saver.txt"; "minidump.dmp", "saver.LOG" and "saver.log.1" keep
// their names, as only an exact final ".log" matches.
std::string CrashAttachmentName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0) name.replace(dot, 4, ".txt");
  return name;
}

INT_PTR CALLBACK CrashReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      RECT rect{};
      GetWindowRect(dialog, &rect);
      // Centres on the primary screen: 1920 wide with a 400 wide dialog gives 960 - 200 = 760.
      int x = static_cast<int>(GetSystemMetrics(SM_CXSCREEN) * 0.5 - (rect.right - rect.left) / 2);
      int y = static_cast<int>(GetSystemMetrics(SM_CYSCREEN) * 0.5 - (rect.bottom - rect.top) / 2);
      SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_CRASH_SEND:
          EndDialog(dialog, IDC_CRASH_SEND);
          return TRUE;
        case IDC_CRASH_DONT_SEND:
        // Escape arrives as IDCANCEL and counts as a refusal, like closing the window.
        case IDCANCEL:
          EndDialog(dialog, IDC_CRASH_DONT_SEND);
          return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, IDC_CRASH_DONT_SEND);
      return TRUE;
  }
  return FALSE;
}

void ShowCrashReportDialog(const std::vector<std::string>& files) {
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CRASH_REPORT), nullptr,
                                   CrashReportDialogProc, 0);
  // A dialog that could not be created returns another value, so nothing is mailed without
  // consent.
  if (result == IDC_CRASH_SEND) {
    // Runs before the mail goes out, so it marks the user's choice and not a delivery.
    if (g_ReportSentCallback) g_ReportSentCallback();
    std::string senderName = Reporting::CrashSenderName();
    std::string senderAddress = senderName;
    // Only the address needs this: "Crash Sender" becomes "Crash_Sender@" plus the domain, while
    // the display name keeps its space.
    for (char& c : senderAddress)
      if (c == ' ') c = '_';
    senderAddress += "@" + Reporting::CrashSenderDomain();
    static CSmtpMail mail;  // lives until the process ends
    mail.SetRecipient(Reporting::CrashMailbox());
    mail.SetFrom(senderAddress, senderName);
    mail.SetSubject("Crash report data");
    for (const std::string& path : files) mail.AddAttachment(path, CrashAttachmentName(path));
    mail.Send();
  }
  ExitProcess(1);
}
