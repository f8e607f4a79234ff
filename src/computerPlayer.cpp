#include "computerPlayer.hpp"

std::string ComputerPlayer::engineName;

void ComputerPlayer::setEngineName() {
    std::string name = "Olvar 1.06";
    if constexpr (sizeof(void*) == 4)
        name += " 32-bit";
    engineName = name;
}

namespace {
// Before main, so that the registry's about text, built on first use, sees the name.
const bool engineNameSet = (ComputerPlayer::setEngineName(), true);
} // namespace
