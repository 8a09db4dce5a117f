// Process snapshots (from /proc).
#pragma once
#include "windows.h"

// Lists processes: take a snapshot, read its first entry, then call Process32Next until it returns
// FALSE.
#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008

typedef struct tagPROCESSENTRY32 {
  // Set by the caller to sizeof(PROCESSENTRY32) before Process32First.
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  CHAR szExeFile[MAX_PATH];  // base name of the executable
} PROCESSENTRY32, *PPROCESSENTRY32, *LPPROCESSENTRY32;

// By the Windows contract, failure is INVALID_HANDLE_VALUE, not NULL.
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);
