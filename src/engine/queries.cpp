// The facade's questions about one pipe. An unknown handle gives the empty
// result with LastError 3 (set by SelectPipe).
#include "engine/mill.h"

namespace corvex {

std::uint32_t CMill::GetMoniker(std::uint32_t pipe) { return SelectPipe(pipe) ? SelectedPipe->Moniker : 0; }

bool CMill::SetMoniker(std::uint32_t pipe, std::uint32_t value) {
    if (!SelectPipe(pipe)) return false;
    SelectedPipe->Moniker = value;
    return true;
}

std::u16string CMill::GetUsername(std::uint32_t pipe) { return SelectPipe(pipe) ? SelectedPipe->Username : u""; }

std::string CMill::GetRemoteAddress(std::uint32_t pipe) {
    return SelectPipe(pipe) ? SelectedPipe->RemoteAddress : std::string();
}

std::int32_t CMill::GetRemotePort(std::uint32_t pipe) { return SelectPipe(pipe) ? SelectedPipe->RemotePort : 0; }

bool CMill::ServerConnection(std::uint32_t pipe) { return SelectPipe(pipe) && SelectedPipe->Inbound; }

}  // namespace corvex
