// errno values differ between systems; the Windows socket numbers do not, and
// they are what the engine hands to its host. One table holds the translation.
#include "platform/posix/socket_errors.h"

#include <netdb.h>

#include <cerrno>

#include "platform/socket.h"

namespace corvex::platform {
namespace {

// One errno value and the socket error number it is reported as.
struct ErrnoEntry {
    int error;
    std::int32_t socket_error;
};

// Several errno values share a number, such as EPERM with EACCES and EPIPE with ECONNRESET. Where
// two names are equal on a system (EAGAIN and EWOULDBLOCK on Linux), both entries agree, so the
// first match is right.
constexpr ErrnoEntry kErrnoTable[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},        {EPERM, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},          {EMFILE, 10024},        {ENFILE, 10024},
    {EWOULDBLOCK, 10035},  {EAGAIN, 10035},          {EINPROGRESS, 10036},   {EALREADY, 10037},
    {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},      {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},     {ENETRESET, 10052},     {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {EPIPE, 10054},           {ENOBUFS, 10055},       {ENOMEM, 10055},
    {EISCONN, 10056},      {ENOTCONN, 10057},        {ESHUTDOWN, 10058},     {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},    {ELOOP, 10062},         {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},     {EUSERS, 10068},
    {EDQUOT, 10069},       {ESTALE, 10070},          {EREMOTE, 10071},
};

}  // namespace

// A linear scan, first match wins; 0 passes through so a pending-error value can be handed in
// unchecked, and an unlisted errno gives kSocketUnknownFailure.
std::int32_t SocketErrorFromErrno(int error) {
    if (error == 0) return 0;
    for (const ErrnoEntry& entry : kErrnoTable)
        if (entry.error == error) return entry.socket_error;
    return kSocketUnknownFailure;
}

// `error` is the errno taken right after getaddrinfo and is used only for EAI_SYSTEM.
std::int32_t SocketErrorFromResolver(int result, int error) {
    switch (result) {
        case 0: return 0;
        case EAI_NONAME: return kHostNotFound;
#ifdef EAI_NODATA
        case EAI_NODATA: return kHostNoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return kHostNoData;
#endif
        case EAI_AGAIN: return kHostTryAgain;
        case EAI_FAIL: return kHostNoRecovery;
        case EAI_SYSTEM: return SocketErrorFromErrno(error);
        // Any other resolver code, such as a bad flag or family, is treated as unrecoverable.
        default: return kHostNoRecovery;
    }
}

}  // namespace corvex::platform
