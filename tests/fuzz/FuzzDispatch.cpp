// Fuzz target: the simulator link's dispatch callback with arbitrary records of arbitrary sizes.
// The first byte chooses the session the link holds (none, a handle that was never opened, or an
// open demo session); the rest is the record, in a buffer of exactly its size.
#include "FuzzTarget.h"

#include "simlink/SimLink.h"
#include "simlink/SimLinkState.h"

#include "platform/simconnect/SimEndpoint.h"

#include <cstring>
#include <memory>

namespace {

DWORD ReadDword(const std::byte* bytes, std::size_t at)
{
    DWORD value = 0;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}

}  // namespace

VANTREL_FUZZ_TARGET(dispatch)
{
    static const bool s_bQuiet = [] {
        SetSimDiagnostics([](const std::string&) {});
        return true;
    }();
    (void)s_bQuiet;

    SimLinkResetState();
    if (size == 0) {
        OnSimMessage(nullptr, 0, nullptr);
        VANTREL_FUZZ_CHECK(!SimLinkHasData(), "no record is no data");
        return 0;
    }
    const int mode = data[0] % 3;
    HANDLE hOpened = nullptr;
    if (mode == 1) {
        g_hSimConnect = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7FFF0000u));  // never opened
    } else if (mode == 2) {
        SetSimEndpointFactory(nullptr);  // the demo flight
        VANTREL_FUZZ_CHECK(SimConnect_Open(&hOpened, "fuzz", nullptr, 0, nullptr, 0) >= 0, "the demo opens");
        g_hSimConnect = hOpened;
    }
    const HANDLE hHeld = g_hSimConnect;

    const std::size_t cbData = size - 1;
    std::unique_ptr<std::byte[]> record(new std::byte[cbData]);
    if (cbData > 0)
        std::memcpy(record.get(), data + 1, cbData);
    OnSimMessage(reinterpret_cast<SIMCONNECT_RECV*>(record.get()), static_cast<DWORD>(cbData), nullptr);

    // A data block counts only for request 0 and only when all six values are there.
    const bool bHeader = cbData >= sizeof(SIMCONNECT_RECV);
    const DWORD id = bHeader ? ReadDword(record.get(), 8) : 0;
    const bool bBlock = id == SIMCONNECT_RECV_ID_SIMOBJECT_DATA &&
                        cbData >= SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET + sizeof(SimDataBlock) &&
                        ReadDword(record.get(), 12) == 0;
    VANTREL_FUZZ_CHECK(SimLinkHasData() == bBlock, "the data flag follows the record");
    SimDataBlock block{};
    SimLinkCopyLastBlock(block);
    if (bBlock) {
        VANTREL_FUZZ_CHECK(std::memcmp(&block, record.get() + SIMCONNECT_RECV_SIMOBJECT_DATA_OFFSET, sizeof block) == 0,
                           "the block is the record's six values");
    } else {
        const SimDataBlock zero{};
        VANTREL_FUZZ_CHECK(std::memcmp(&block, &zero, sizeof block) == 0, "no other record replaces the block");
    }
    VANTREL_FUZZ_CHECK(g_nQuit == ((bHeader && id == SIMCONNECT_RECV_ID_QUIT) ? 1 : 0), "only a quit record quits");
    VANTREL_FUZZ_CHECK(SimLinkStatusText() != nullptr && std::strlen(SimLinkStatusText()) < 128,
                       "the status text fits the status box");
    VANTREL_FUZZ_CHECK(g_hSimConnect == hHeld, "the callback keeps the session handle");

    if (hOpened != nullptr)
        SimConnect_Close(hOpened);
    SimLinkResetState();
    return 0;
}
