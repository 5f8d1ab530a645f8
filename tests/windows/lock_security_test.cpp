// The security of the Windows lock's mutex from made-up device DACLs and
// owners, through the library's own functions (MutexSecurity.h).
//
//   lock_security_test dacl    the mutex's DACL for each device DACL
//   lock_security_test owner   which owners of an existing mutex are shown to
//                              be ones that may write the device
#include "MutexSecurity.h"
#include "TestReport.h"

#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ostrid::hid::BuildMutexDacl;
using ostrid::hid::MutexDaclBytes;
using ostrid::hid::OwnerMayWrite;

// A security descriptor from SDDL text.
class Security {
  public:
    explicit Security(const char *sddl)
    {
        // The text is parsed into one self-relative block, DACL included, so the pointer Dacl()
        // hands out points into sd_ and is good only while this object lives.
        CHECK(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd_, nullptr),
              "the SDDL \"%s\" does not parse: error %lu", sddl, GetLastError());
    }
    ~Security() { LocalFree(sd_); }
    // Two copies would both LocalFree the same block.
    Security(const Security &) = delete;
    Security &operator=(const Security &) = delete;

    // nullptr when the descriptor has no DACL.
    const ACL *Dacl() const
    {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        ACL *dacl = nullptr;
        // "O:SY" has no DACL and gives nullptr, while "D:" gives a real ACL with no ACEs in it.
        // The tests expect opposite results from the two: the first lets everyone in, the second
        // no one.
        if (sd_ == nullptr || !GetSecurityDescriptorDacl(sd_, &present, &dacl, &defaulted) || !present)
            return nullptr;
        return dacl;
    }

  private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// A SID from its text, either the S-1-... form or an SDDL alias such as "WD". Both getters return
// the same block, which the destructor frees: get() for code that only reads it, id() for Win32
// calls and structures that want a plain PSID. Whatever stores id(), as TestOwner's token does,
// must not outlive this object.
class Sid {
  public:
    explicit Sid(const char *text)
    {
        CHECK(ConvertStringSidToSidA(text, &sid_), "the SID \"%s\" does not parse", text);
    }
    ~Sid() { LocalFree(sid_); }
    Sid(const Sid &) = delete;
    Sid &operator=(const Sid &) = delete;
    const SID *get() const { return static_cast<const SID *>(sid_); }
    PSID id() const { return sid_; }

  private:
    PSID sid_ = nullptr;
};

// A DACL as SDDL text, for the messages.
std::string Text(const ACL *dacl)
{
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    // The descriptor on the stack only refers to the DACL and copies nothing, so the text is all
    // there is to free. The cast is there because the call takes a non-const ACL.
    SetSecurityDescriptorDacl(&sd, TRUE, const_cast<ACL *>(dacl), FALSE);
    char *text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(&sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr))
        return "(no text)";
    std::string result = text;
    LocalFree(text);
    return result;
}

// The same ACEs, byte for byte, in the same order.
bool SameAces(const ACL *got, const ACL *expected)
{
    // Of the two ACL headers only the count is compared. Their revision and AclSize may differ,
    // since one ACL sits in a buffer sized by the library and the other comes from the SDDL
    // parser.
    if (got->AceCount != expected->AceCount)
        return false;
    for (DWORD i = 0; i < got->AceCount; ++i) {
        void *a = nullptr;
        void *b = nullptr;
        if (!GetAce(const_cast<ACL *>(got), i, &a) || !GetAce(const_cast<ACL *>(expected), i, &b))
            return false;
        const auto *ha = static_cast<const ACE_HEADER *>(a);
        const auto *hb = static_cast<const ACE_HEADER *>(b);
        // The sizes are compared first so that memcmp can't read past the shorter ACE. The bytes
        // compared include type, flags, mask and SID.
        if (ha->AceSize != hb->AceSize || std::memcmp(a, b, ha->AceSize) != 0)
            return false;
    }
    return true;
}

// Builds the mutex's DACL for `device` and compares it with `expected`; a
// buffer one byte short of MutexDaclBytes must be refused.
void CheckMutexDacl(const char *what, const ACL *device, const char *expected)
{
    const DWORD bytes = MutexDaclBytes(device);
    // Eight guard bytes follow the size the library asked for. The builder is told only `bytes`,
    // so buffer[bytes] must still be 0xA5 afterwards.
    std::vector<unsigned char> buffer(bytes + 8, 0xA5);
    auto *dacl = reinterpret_cast<ACL *>(buffer.data());
    CHECK(BuildMutexDacl(device, dacl, bytes), "%s: the DACL was not built in its %lu bytes", what,
          static_cast<unsigned long>(bytes));
    const Security want(expected);
    // SameAces reads through both pointers at once, so an expected text without a DACL has to be
    // caught before it.
    CHECK(want.Dacl() != nullptr && SameAces(dacl, want.Dacl()), "%s:\n  got      %s\n  expected %s", what,
          Text(dacl).c_str(), expected);
    CHECK(buffer[bytes] == 0xA5, "%s: the DACL went past its %lu bytes", what,
          static_cast<unsigned long>(bytes));
    // A buffer of its own, really one byte shorter, so that the DACL built above stays whole for
    // the line printed at the end.
    std::vector<unsigned char> shorter(bytes - 1);
    CHECK(!BuildMutexDacl(device, reinterpret_cast<ACL *>(shorter.data()), bytes - 1),
          "%s: the DACL was built in %lu bytes, fewer than MutexDaclBytes", what,
          static_cast<unsigned long>(bytes - 1));
    std::printf("%s: %s\n", what, Text(dacl).c_str());
}

// An ACE built byte by byte, for the kinds SDDL cannot spell here: the plain
// layout (header, mask, SID), or with `objectType` that of an object ACE
// (header, mask, flags, the GUID, SID). The conditional ones carry no
// condition, which the library does not read.
void AddRawAce(ACL *acl, BYTE type, ACCESS_MASK mask, const Sid &sid, const GUID *objectType = nullptr)
{
    // Zeroed, so AceFlags stays 0 and the ACE is neither inherited nor inherit-only. The room is
    // enough for the largest case: header 4, mask 4, flags 4, GUID 16 and a SID of at most 68
    // bytes make 96.
    unsigned char ace[128] = {};
    std::size_t at = sizeof(ACE_HEADER);
    std::memcpy(ace + at, &mask, sizeof mask);
    at += sizeof mask;
    if (objectType != nullptr) {
        // With this flag alone there is a single GUID and no inherited object type, so the SID
        // starts right behind it, at byte 28 instead of 8.
        const DWORD flags = ACE_OBJECT_TYPE_PRESENT;
        std::memcpy(ace + at, &flags, sizeof flags);
        std::memcpy(ace + at + sizeof flags, objectType, sizeof *objectType);
        at += sizeof flags + sizeof *objectType;
    }
    const DWORD sidBytes = GetLengthSid(sid.id());
    std::memcpy(ace + at, sid.id(), sidBytes);
    auto *header = reinterpret_cast<ACE_HEADER *>(ace);
    header->AceType = type;
    // The size is known only once the SID is in place. An ACCOUNT SID has five subauthorities and
    // takes 8 + 5 * 4 = 28 bytes, so its plain ACE is 36 bytes and its object ACE 56.
    header->AceSize = static_cast<WORD>(at + sidBytes);
    // MAXDWORD appends, so the order of the calls is the order of the ACEs. Object ACEs need the
    // DS revision, which the ACL must have been initialized with too.
    CHECK(AddAce(acl, ACL_REVISION_DS, MAXDWORD, ace, header->AceSize), "AddAce of type %u failed: %lu", type,
          GetLastError());
}

// M: what the mutex grants, SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL.
#define M "0x120001"
// The number is turned into text and joined with its neighbours: ACCOUNT(1001) is
// "S-1-5-21-7-7-7-1001", ready to stand inside an SDDL string.
#define ACCOUNT(rid) "S-1-5-21-7-7-7-" #rid

void TestDacl()
{
    // Whether an ACE counts hangs on the right to write data, 0x2. In the third case FA and FRFW
    // hold it, so SYSTEM and 1010 get M; FR does not, so Everyone's ACE disappears. ACEs that stay
    // keep their order and have their mask replaced by M.
    static const struct {
        const char *what;
        const char *device;
        const char *mutex;
    } kCases[] = {
        {"a device without a DACL: Everyone", "O:SY", "D:(A;;" M ";;;WD)"},
        {"the usual DACL of a HID device", "D:P(A;;GA;;;SY)(A;;GRGWGX;;;BA)(A;;GRGWGX;;;WD)(A;;GRGWGX;;;RC)",
         "D:(A;;" M ";;;SY)(A;;" M ";;;BA)(A;;" M ";;;WD)(A;;" M ";;;RC)"},
        {"who may only read gets nothing", "D:(A;;FA;;;SY)(A;;FR;;;WD)(A;;FRFW;;;" ACCOUNT(1010) ")",
         "D:(A;;" M ";;;SY)(A;;" M ";;;" ACCOUNT(1010) ")"},
        {"writing data alone counts, appending alone does not",
         "D:(A;;0x2;;;" ACCOUNT(1001) ")(A;;0x4;;;" ACCOUNT(1002) ")", "D:(A;;" M ";;;" ACCOUNT(1001) ")"},
        {"a deny of writing stays a deny, in its place",
         "D:(A;;FR;;;" ACCOUNT(1003) ")(D;;FW;;;" ACCOUNT(1001) ")(A;;FA;;;WD)",
         "D:(D;;" M ";;;" ACCOUNT(1001) ")(A;;" M ";;;WD)"},
        {"a deny of reading alone denies nothing", "D:(D;;FR;;;" ACCOUNT(1001) ")(A;;GW;;;AU)",
         "D:(A;;" M ";;;AU)"},
        {"ACEs only children inherit give nothing", "D:(A;OICIIO;GA;;;CO)(A;;GA;;;SY)", "D:(A;;" M ";;;SY)"},
        {"an empty DACL lets no one", "D:", "D:"},
    };
    for (const auto &c : kCases) {
        const Security device(c.device);
        CheckMutexDacl(c.what, device.Dacl(), c.mutex);
    }

    // A conditional allow gives nothing; a conditional deny, or one for an
    // object type, denies as a plain one does.
    const Sid everyone("WD"), users("AU"), denied(ACCOUNT(1001)), other(ACCOUNT(1002));
    // An ACL must be aligned to a DWORD, which a plain char array does not promise. The five ACEs
    // take 20 + 36 + 40 + 56 + 20 bytes, with the ACL's header 180 of the 512.
    alignas(8) unsigned char buffer[512];
    auto *device = reinterpret_cast<ACL *>(buffer);
    CHECK(InitializeAcl(device, sizeof buffer, ACL_REVISION_DS), "InitializeAcl failed");
    AddRawAce(device, ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_GENERIC_WRITE, everyone);
    AddRawAce(device, ACCESS_DENIED_CALLBACK_ACE_TYPE, FILE_GENERIC_WRITE, denied);
    const GUID type = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    AddRawAce(device, ACCESS_ALLOWED_OBJECT_ACE_TYPE, FILE_WRITE_DATA, everyone, &type);
    AddRawAce(device, ACCESS_DENIED_OBJECT_ACE_TYPE, FILE_WRITE_DATA, other, &type);
    // The one allow that may survive. It comes last and uses the generic right, so the expected
    // DACL shows two denies kept in order, both allows for Everyone dropped, and GENERIC_WRITE
    // counted as writing.
    AddRawAce(device, ACCESS_ALLOWED_ACE_TYPE, GENERIC_WRITE, users);
    CheckMutexDacl("conditional and object ACEs", device,
                   "D:(D;;" M ";;;" ACCOUNT(1001) ")(D;;" M ";;;" ACCOUNT(1002) ")(A;;" M ";;;AU)");
}

// Asks OwnerMayWrite about made-up owners. The user and groups are made up as well, so the answers
// do not depend on the account that runs the test.
void TestOwner()
{
    // This process: its user and groups, 513 the one its objects are owned
    // by (as under Wine), Users one it only belongs to.
    const Sid user(ACCOUNT(1000)), ownerGroup(ACCOUNT(513)), users("BU"), world("WD");
    // TOKEN_GROUPS declares room for one group only; `more` lies directly behind it and serves as
    // Groups[1] and Groups[2]. GroupCount must match the entries filled in.
    struct {
        TOKEN_GROUPS groups;
        SID_AND_ATTRIBUTES more[2];
    } token{};
    token.groups.GroupCount = 3;
    // SE_GROUP_OWNER is set here and on neither of the other two groups. It is what makes 513 an
    // accepted owner under RESTRICTED and Users not.
    token.groups.Groups[0] = {ownerGroup.id(),
                              SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_OWNER};
    token.more[0] = {users.id(), SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_MANDATORY};
    token.more[1] = {world.id(), SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_MANDATORY};
    TOKEN_USER self{{user.id(), 0}};

    // Writing for SYSTEM and account 1001, reading for everyone.
#define RESTRICTED "D:(A;;FA;;;SY)(A;;FRFW;;;" ACCOUNT(1001) ")(A;;FR;;;WD)"
// For 1002 the deny comes before the allow for Everyone. A bare SID does not tell whether 1002
// belongs to 1003, so the answer expected is no.
#define DENYING "D:(D;;FW;;;" ACCOUNT(1003) ")(A;;FRFW;;;WD)"
    // The order of the ACEs decides: 1002 passes when the allow for Everyone stands before its own
    // deny. A deny of FR leaves writing alone and does not get in the way.
    static const struct {
        const char *what;
        const char *owner; // nullptr: none
        const char *device;
        bool mayWrite;
    } kCases[] = {
        {"SYSTEM", "SY", RESTRICTED, true},
        {"Administrators", "BA", RESTRICTED, true},
        {"this process's user", ACCOUNT(1000), RESTRICTED, true},
        {"the group of the token that owns its objects", ACCOUNT(513), RESTRICTED, true},
        {"a group of the token that owns nothing", "BU", RESTRICTED, false},
        {"an account the device lets write", ACCOUNT(1001), RESTRICTED, true},
        {"an account the device lets only read", ACCOUNT(1002), RESTRICTED, false},
        {"any account, on a device without a DACL", ACCOUNT(1002), "O:SY", true},
        {"any account, where Everyone may write", ACCOUNT(1002), "D:(A;;FRFW;;;WD)", true},
        {"Anonymous, which Everyone leaves out", "AN", "D:(A;;FRFW;;;WD)", false},
        {"any account, where Authenticated Users may write", ACCOUNT(1002), "D:(A;;FRFW;;;AU)", true},
        {"the guest account, not an authenticated user", ACCOUNT(501), "D:(A;;FRFW;;;AU)", false},
        {"the guest account, in Everyone", ACCOUNT(501), "D:(A;;FRFW;;;WD)", true},
        {"an account, past a deny for a SID that may be its group", ACCOUNT(1002), DENYING, false},
        {"the account the deny is for", ACCOUNT(1003), DENYING, false},
        {"this process's user, whatever the device denies", ACCOUNT(1000), DENYING, true},
        {"an account, past a deny of reading alone", ACCOUNT(1002),
         "D:(D;;FR;;;" ACCOUNT(1003) ")(A;;FRFW;;;WD)", true},
        {"an account, where an allow comes before its deny", ACCOUNT(1002),
         "D:(A;;FRFW;;;WD)(D;;FW;;;" ACCOUNT(1002) ")", true},
        {"an account, on an empty DACL", ACCOUNT(1002), "D:", false},
        {"an account, where only children inherit the allow", ACCOUNT(1002), "D:(A;OICIIO;FA;;;WD)", false},
        {"no owner at all", nullptr, "O:SY", false},
    };
    for (const auto &c : kCases) {
        const Security device(c.device);
        bool got = false;
        // Sid parses its text and so can't stand for a missing owner; that case passes nullptr
        // itself.
        if (c.owner != nullptr) {
            const Sid owner(c.owner);
            got = OwnerMayWrite(owner.get(), device.Dacl(), self, token.groups);
        } else {
            got = OwnerMayWrite(nullptr, device.Dacl(), self, token.groups);
        }
        CHECK(got == c.mayWrite, "%s (%s on %s): %s", c.what, c.owner != nullptr ? c.owner : "none", c.device,
              got ? "taken as one that may write" : "not taken as one that may write");
    }

    // A conditional allow for Everyone lets no one be shown; a plain one
    // after it does.
    const Sid other(ACCOUNT(1002));
    alignas(8) unsigned char buffer[256];
    auto *device = reinterpret_cast<ACL *>(buffer);
    CHECK(InitializeAcl(device, sizeof buffer, ACL_REVISION_DS), "InitializeAcl failed");
    AddRawAce(device, ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_GENERIC_WRITE, world);
    CHECK(!OwnerMayWrite(other.get(), device, self, token.groups),
          "an account was taken as one that may write through a conditional allow");
    // Added behind the conditional ACE in the same ACL, so a yes now also shows that the
    // conditional one is passed over and does not end the search.
    AddRawAce(device, ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_WRITE, world);
    CHECK(OwnerMayWrite(other.get(), device, self, token.groups),
          "an account was not taken as one that may write through a plain allow for Everyone");
    // The two are the checks on the hand-built ACL; with the table's 21 cases that makes 23.
    std::printf("%zu owners checked\n", sizeof kCases / sizeof kCases[0] + 2);
}

} // namespace

int main(int argc, char **argv)
{
    // Unbuffered, so lines already printed are not lost if a test crashes.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Without an argument the name is empty, matches neither test and ends in the usage text with
    // status 2.
    const std::string test = argc > 1 ? argv[1] : "";
    if (test == "dacl") {
        TestDacl();
    } else if (test == "owner") {
        TestOwner();
    } else {
        std::fprintf(stderr, "usage: lock_security_test dacl | owner\n");
        return 2;
    }
    return Finish(test.c_str());
}
