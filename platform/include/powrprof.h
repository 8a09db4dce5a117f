// powrprof: power policies and suspend. The layer reports no idle or video
// time-outs and suspends nothing (the desktop's power manager does that).
#pragma once
#include <windows.h>

typedef enum {
  PowerActionNone = 0,
  PowerActionReserved,
  PowerActionSleep,
  PowerActionHibernate,
  PowerActionShutdown,
  PowerActionShutdownReset,
  PowerActionShutdownOff,
  PowerActionWarmEject
} POWER_ACTION;

typedef struct {
  POWER_ACTION Action;
  ULONG Flags;
  ULONG EventCode;
} POWER_ACTION_POLICY, *PPOWER_ACTION_POLICY;

typedef struct {
  ULONG Revision;
  POWER_ACTION_POLICY IdleAc;
  POWER_ACTION_POLICY IdleDc;
  ULONG IdleTimeoutAc;
  ULONG IdleTimeoutDc;
  UCHAR IdleSensitivityAc;
  UCHAR IdleSensitivityDc;
  UCHAR ThrottlePolicyAc;
  UCHAR ThrottlePolicyDc;
  ULONG MaxSleepAc;
  ULONG MaxSleepDc;
  ULONG Reserved[2];
  ULONG VideoTimeoutAc;
  ULONG VideoTimeoutDc;
  ULONG SpindownTimeoutAc;
  ULONG SpindownTimeoutDc;
  BOOLEAN OptimizeForPowerAc;
  BOOLEAN OptimizeForPowerDc;
  UCHAR FanThrottleToleranceAc;
  UCHAR FanThrottleToleranceDc;
  UCHAR ForcedThrottleAc;
  UCHAR ForcedThrottleDc;
} USER_POWER_POLICY, *PUSER_POWER_POLICY;

typedef struct {
  ULONG Revision;
  ULONG DozeS4TimeoutAc;
  ULONG DozeS4TimeoutDc;
} MACHINE_POWER_POLICY, *PMACHINE_POWER_POLICY;

typedef struct {
  USER_POWER_POLICY user;
  MACHINE_POWER_POLICY mach;
} POWER_POLICY, *PPOWER_POLICY;

typedef struct {
  ULONG Revision;
  POWER_ACTION_POLICY PowerButtonAc;
  POWER_ACTION_POLICY PowerButtonDc;
  POWER_ACTION_POLICY SleepButtonAc;
  POWER_ACTION_POLICY SleepButtonDc;
  POWER_ACTION_POLICY LidCloseAc;
  POWER_ACTION_POLICY LidCloseDc;
  ULONG GlobalFlags;
} GLOBAL_POWER_POLICY, *PGLOBAL_POWER_POLICY;

// Succeeds with every time-out 0 and every action PowerActionNone.
BOOLEAN WINAPI GetCurrentPowerPolicies(PGLOBAL_POWER_POLICY global, PPOWER_POLICY policy);
// Fails with ERROR_NOT_SUPPORTED: the player never suspends the machine.
BOOLEAN WINAPI SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled);

typedef enum { ProcessorInformation = 11 } POWER_INFORMATION_LEVEL;
typedef struct _PROCESSOR_POWER_INFORMATION {
  ULONG Number;
  ULONG MaxMhz;
  ULONG CurrentMhz;
  ULONG MhzLimit;
  ULONG MaxIdleState;
  ULONG CurrentIdleState;
} PROCESSOR_POWER_INFORMATION, *PPROCESSOR_POWER_INFORMATION;
#ifndef STATUS_SUCCESS
#define STATUS_SUCCESS ((LONG)0x00000000L)
#endif
#define STATUS_BUFFER_TOO_SMALL ((LONG)0xC0000023L)
#define STATUS_NOT_IMPLEMENTED ((LONG)0xC0000002L)
// ProcessorInformation: one record per processor from the kernel's cpufreq
// figures; STATUS_NOT_IMPLEMENTED where they are missing.
LONG WINAPI CallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID input, ULONG inputLength, PVOID output,
                                   ULONG outputLength);
