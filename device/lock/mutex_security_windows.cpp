// The lock's mutex security from the device's: see MutexSecurity.h.
#include "MutexSecurity.h"

#include <cstddef>

namespace ostrid::hid {

namespace {

// S-1-1-0, for a device without a DACL.
SID gEveryone = {SID_REVISION, 1, SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}};

enum class Grant { None, Allow, Deny };

// What an ACE of the device's DACL says about writing it, and of whom. An
// allow that holds only under a condition or for an object type grants
// nothing here; such a deny counts as a plain one, which denies no less.
Grant GrantOf(const ACE_HEADER *ace, const SID **sid)
{
    const auto *bytes = reinterpret_cast<const BYTE *>(ace);
    const std::size_t size = ace->AceSize;
    // Every allow and deny ACE has its mask right after the header; the SID
    // follows it, in object ACEs after their flags and the GUIDs they carry.
    std::size_t sidAt = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
    Grant grant = Grant::None;
    switch (ace->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
        grant = Grant::Allow;
        break;
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        grant = Grant::Deny;
        break;
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: {
        if (size < sidAt + sizeof(DWORD))
            return Grant::None;
        const auto flags = *reinterpret_cast<const DWORD *>(bytes + sidAt);
        sidAt += sizeof(DWORD);
        if ((flags & ACE_OBJECT_TYPE_PRESENT) != 0)
            sidAt += sizeof(GUID);
        if ((flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0)
            sidAt += sizeof(GUID);
        grant = Grant::Deny;
        break;
    }
    default:
        return Grant::None;
    }
    // A SID takes 8 bytes and 4 per subauthority, all inside the ACE.
    if ((ace->AceFlags & INHERIT_ONLY_ACE) != 0 || sidAt + 8 > size ||
        sidAt + 8 + 4u * bytes[sidAt + 1] > size)
        return Grant::None;
    const auto mask = *reinterpret_cast<const ACCESS_MASK *>(bytes + sizeof(ACE_HEADER));
    *sid = reinterpret_cast<const SID *>(bytes + sidAt);
    return CoversDeviceWrite(mask) && IsValidSid(const_cast<SID *>(*sid)) ? grant : Grant::None;
}

// Calls add(grant, sid) for each ACE the mutex's DACL takes, in order.
template <typename Add> bool ForEachMutexAce(const ACL *deviceDacl, Add add)
{
    if (deviceDacl == nullptr)
        return add(Grant::Allow, &gEveryone);
    for (DWORD i = 0; i < deviceDacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(const_cast<ACL *>(deviceDacl), i, &ace))
            return false;
        const SID *sid = nullptr;
        const Grant grant = GrantOf(static_cast<const ACE_HEADER *>(ace), &sid);
        if (grant != Grant::None && !add(grant, sid))
            return false;
    }
    return true;
}

DWORD AceBytes(const SID *sid)
{
    return sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(const_cast<SID *>(sid));
}

bool Is(const SID *sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(const_cast<SID *>(sid), type); }

// A local or domain account's built-in guest, which Authenticated Users
// leaves out: S-1-5-21-...-501.
bool IsGuestAccount(const SID *sid)
{
    static const SID_IDENTIFIER_AUTHORITY kNt = SECURITY_NT_AUTHORITY;
    const BYTE count = sid->SubAuthorityCount;
    for (int i = 0; i < 6; ++i)
        if (sid->IdentifierAuthority.Value[i] != kNt.Value[i])
            return false;
    return count >= 2 && sid->SubAuthority[0] == SECURITY_NT_NON_UNIQUE &&
           sid->SubAuthority[count - 1] == DOMAIN_USER_RID_GUEST;
}

bool Same(const SID *a, const SID *b) { return EqualSid(const_cast<SID *>(a), const_cast<SID *>(b)); }

// Whether an ACE for aceSid certainly applies to the account or group owner.
bool AppliesTo(const SID *aceSid, const SID *owner)
{
    if (Same(aceSid, owner))
        return true;
    if (Is(owner, WinAnonymousSid))
        return false;
    return Is(aceSid, WinWorldSid) || (Is(aceSid, WinAuthenticatedUserSid) && !IsGuestAccount(owner));
}

} // namespace

bool CoversDeviceWrite(ACCESS_MASK mask)
{
    return (mask & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL)) != 0;
}

DWORD MutexDaclBytes(const ACL *deviceDacl)
{
    DWORD bytes = sizeof(ACL);
    ForEachMutexAce(deviceDacl, [&](Grant, const SID *sid) {
        bytes += AceBytes(sid);
        return true;
    });
    return bytes;
}

bool BuildMutexDacl(const ACL *deviceDacl, ACL *mutexDacl, DWORD bytes)
{
    if (!InitializeAcl(mutexDacl, bytes, ACL_REVISION))
        return false;
    return ForEachMutexAce(deviceDacl, [&](Grant grant, const SID *sid) {
        auto *id = const_cast<SID *>(sid);
        return grant == Grant::Allow ? AddAccessAllowedAce(mutexDacl, ACL_REVISION, kMutexAccess, id) != FALSE
                                     : AddAccessDeniedAce(mutexDacl, ACL_REVISION, kMutexAccess, id) != FALSE;
    });
}

bool OwnerMayWrite(const SID *owner, const ACL *deviceDacl, const TOKEN_USER &user,
                   const TOKEN_GROUPS &groups)
{
    if (owner == nullptr || !IsValidSid(const_cast<SID *>(owner)))
        return false;
    // SYSTEM and Administrators may take any object and rewrite its DACL.
    if (Is(owner, WinLocalSystemSid) || Is(owner, WinBuiltinAdministratorsSid))
        return true;
    // The only SIDs this account's own objects can have as owner.
    if (Same(owner, static_cast<const SID *>(user.User.Sid)))
        return true;
    for (DWORD i = 0; i < groups.GroupCount; ++i)
        if ((groups.Groups[i].Attributes & SE_GROUP_OWNER) != 0 &&
            Same(owner, static_cast<const SID *>(groups.Groups[i].Sid)))
            return true;
    if (deviceDacl == nullptr)
        return true;
    // In the order the system checks them: the first ACE that decides
    // writing decides. A deny for another SID may name a group the owner is
    // in, which cannot be told here: it leaves the owner unshown.
    for (DWORD i = 0; i < deviceDacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(const_cast<ACL *>(deviceDacl), i, &ace))
            return false;
        const SID *sid = nullptr;
        switch (GrantOf(static_cast<const ACE_HEADER *>(ace), &sid)) {
        case Grant::Allow:
            if (AppliesTo(sid, owner))
                return true;
            break;
        case Grant::Deny:
            return false;
        case Grant::None:
            break;
        }
    }
    return false;
}

} // namespace ostrid::hid
