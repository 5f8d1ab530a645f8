// For programs that link the device code in statically on Windows (the
// command-line tool): they and the shared code they use are compiled against
// the library's header, whose declarations are dllimport, so their calls go
// through the import pointers __imp_<name> that the DLL's import library
// would give. These are those pointers, to the functions linked in.
#define OSTRID_BUILDING_LIBRARY // the functions themselves, not their imports
#include "OstridProgrammer.h"
#include "ostrid.h"

#define OSTRID_TEXT(x) #x
#define OSTRID_LABEL(prefix) OSTRID_TEXT(prefix)
#define OSTRID_IMPORT_POINTER(name)                                                                          \
    extern "C" void *const ostrid_import_##name __asm__("__imp_" OSTRID_LABEL(__USER_LABEL_PREFIX__) #name); \
    void *const ostrid_import_##name = reinterpret_cast<void *>(&name);

OSTRID_IMPORT_POINTER(OpenDevice)
OSTRID_IMPORT_POINTER(CloseDevice)
OSTRID_IMPORT_POINTER(Mode_1)
OSTRID_IMPORT_POINTER(Mode_2)
OSTRID_IMPORT_POINTER(Mode_3)
OSTRID_IMPORT_POINTER(Mode_4)
OSTRID_IMPORT_POINTER(Mode_5)
OSTRID_IMPORT_POINTER(Mode_6)
OSTRID_IMPORT_POINTER(Mode_7)
OSTRID_IMPORT_POINTER(Mode_8)
OSTRID_IMPORT_POINTER(Mode_9)
OSTRID_IMPORT_POINTER(Mode_10)
OSTRID_IMPORT_POINTER(RelayOnOff)
OSTRID_IMPORT_POINTER(Read128)
OSTRID_IMPORT_POINTER(ostrid_status_text)
OSTRID_IMPORT_POINTER(ostrid_version)
OSTRID_IMPORT_POINTER(ostrid_last_error)
OSTRID_IMPORT_POINTER(ostrid_list)
OSTRID_IMPORT_POINTER(ostrid_list_free)
OSTRID_IMPORT_POINTER(ostrid_open)
OSTRID_IMPORT_POINTER(ostrid_close)
OSTRID_IMPORT_POINTER(ostrid_timer_about)
OSTRID_IMPORT_POINTER(ostrid_mode)
OSTRID_IMPORT_POINTER(ostrid_sequence)
OSTRID_IMPORT_POINTER(ostrid_relay)
OSTRID_IMPORT_POINTER(ostrid_read)
OSTRID_IMPORT_POINTER(ostrid_last_command)
OSTRID_IMPORT_POINTER(ostrid_on_command_start)
OSTRID_IMPORT_POINTER(ostrid_encode_mode)
OSTRID_IMPORT_POINTER(ostrid_encode_sequence)
OSTRID_IMPORT_POINTER(ostrid_floor_ms)
OSTRID_IMPORT_POINTER(ostrid_sequence_load)
OSTRID_IMPORT_POINTER(ostrid_sequence_save)
