// Who may hold the Windows lock's named mutex, read from the device's own
// security: whoever may write the device, and no one else. Pure functions of
// the security data they are given, so that made-up DACLs can test them.
#pragma once

#include <windows.h>

namespace ostrid::hid {

// What the mutex grants and what its users ask for: wait on it, release it,
// read its owner. No right to change its security: that stays with its owner.
inline constexpr DWORD kMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;

// Whether an ACE with this mask on the device covers writing reports to it.
bool CoversDeviceWrite(ACCESS_MASK mask);

// The bytes the mutex's DACL takes for this device DACL; nullptr stands for a
// device without a DACL, which everyone may write.
DWORD MutexDaclBytes(const ACL *deviceDacl);

// The mutex's DACL, in the order of the device's: every ACE that allows
// (denies) a SID writing the device allows (denies) it kMutexAccess; a device
// without a DACL gives Everyone that access. ACEs that allow only under a
// condition, and ACEs only children inherit, give nothing. False when the
// DACL does not fit in `bytes`.
bool BuildMutexDacl(const ACL *deviceDacl, ACL *mutexDacl, DWORD bytes);

// Whether the owner of an existing mutex is shown to be one that may write
// the device: SYSTEM, Administrators, this process's user or a group of its
// token that its objects can be owned by, or a SID the device's DACL lets
// write directly or through Everyone or Authenticated Users. Group
// memberships of other accounts are not looked up, so a DACL that denies
// writing to any SID leaves the last kind unshown.
bool OwnerMayWrite(const SID *owner, const ACL *deviceDacl, const TOKEN_USER &user,
                   const TOKEN_GROUPS &groups);

} // namespace ostrid::hid
