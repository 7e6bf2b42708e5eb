/*
 * Lets tests hold the batch at a named point through a handshake by files. The environment setting
 * is parsed once, on first use, and kept for the rest of the process. test_pause then creates the
 * .reached marker and checks for the .go file every millisecond.
 */
#include "batch/test_pause.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/interruption.h"

namespace tarvelin {

namespace {

struct PauseSetting {
    std::string point;
    std::string folder;
};

PauseSetting read_setting()
{
    PauseSetting setting;
    const char* text = std::getenv("TARVELIN_TEST_PAUSE");
    // If the variable is unset or has no colon, the point stays empty, and that disables every
    // pause.
    if (text == nullptr) return setting;
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return setting;
    // The split is at the first colon, so the folder part may itself contain colons.
    setting.point.assign(text, colon);
    setting.folder = colon + 1;
    return setting;
}

const PauseSetting& setting()
{
    // A function-local static, so it is initialised once even when several threads call it first.
    static const PauseSetting read = read_setting();
    return read;
}

}  // namespace

bool test_pause_at(const char* point)
{
    return !setting().point.empty() && setting().point == point;
}

void test_pause(const char* point)
{
    if (!test_pause_at(point)) return;
    namespace fs = std::filesystem;
    const fs::path folder = setting().folder;
    // A marker that cannot be created is ignored, and the wait still happens.
    if (std::FILE* reached = std::fopen((folder / (setting().point + ".reached")).string().c_str(), "w"))
        std::fclose(reached);
    const fs::path go = folder / (setting().point + ".go");
    // A filesystem error reads as the go file not existing yet. A caught signal (interruption()
    // nonzero) also ends the wait.
    std::error_code ignored;
    while (!fs::exists(go, ignored) && interruption() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace tarvelin
