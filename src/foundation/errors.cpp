/*
 * Turns a library or socket error code into its fixed English message. The messages sit in one
 * constant table sorted by code. ErrorText takes the absolute value of the code and
 * binary-searches the table with std::lower_bound, so a negative code reads the same as its
 * positive counterpart, and any code that falls between or beyond the entries gets the generic
 * text.
 */
#include "foundation/errors.h"

#include <algorithm>
#include <cstdlib>

namespace corvex {
namespace {

// One table row. Its text views a string literal, so the views ErrorText returns stay valid for
// the whole program.
struct Entry {
    std::int32_t code;
    std::string_view text;
};

// Sorted by code, so the look-up can halve.
constexpr Entry kMessages[] = {
    {0, "No error"},
    {1, "Operation has been cancelled by user action"},
    {2, "Unknown error"},
    {3, "Invalid handle "},
    {4, "Invalid data "},
    {5, "There is no assigned event handler "},
    {6, "Illegal operation"},
    {7, "Event handler error "},
    {8, "Bad encryption key"},
    {10, "Broken connection"},
    {11, "Connection is refused"},
    {12, "Connection timeout"},
    {13, "Not connected"},
    {20, "Cannot start server "},
    {21, "Cannot connect to SOCKS server"},
    {22, "Wrong username or password"},
    {23, "Access is denied "},
    {24, "Client is not signed-in"},
    {30, "Operation is already running"},
    {31, "Operation is not running"},
    {50, "Cannot open audio devices"},
    {60, "Cannot open the video capture device"},
    {100, "Cannot create folder "},
    {101, "Cannot delete folder "},
    {102, "Cannot delete file "},
    {103, "Cannot rename folder "},
    {104, "Cannot rename file "},
    {105, "Cannot open file "},
    {106, "Cannot create file "},
    {107, "Cannot read from file "},
    {108, "Cannot write to file "},
    {109, "Cannot rename temporary file "},
    {110, "Non-supported format "},
    {111, "Error searching file "},
    {112, "Wrong checksum"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network sub-system is unusable"},
    {10092, "WinSock DLL cannot support this application"},
    {10093, "WinSock not initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "No Data"},
};

}  // namespace

// Example: -10061 and 10061 both give "Connection refused", while 9 lands on the entry for 10 and
// so gives "Unknown error".
std::string_view ErrorText(std::int32_t code) {
    // The absolute value in 64 bits: -2^31 has no 32-bit positive counterpart.
    std::int64_t wanted = std::llabs(static_cast<std::int64_t>(code));
    // The comparator orders an entry against the 64-bit wanted value. lower_bound needs the table
    // in ascending code order, and an entry added out of order would make some look-ups miss.
    auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), wanted,
                               [](const Entry& entry, std::int64_t value) { return entry.code < value; });
    // lower_bound gives the first entry not below the code, so equality is checked here. Reaching
    // the end means the code is above every entry, as 20000 is.
    if (it == std::end(kMessages) || it->code != wanted) return "Unknown error";
    return it->text;
}

}  // namespace corvex
