// The external program of the tests.
//
//     test_child copy FROM TO [FROM TO]...   ends with 0
//     test_child list FILE WORD...           writes each word in brackets and ends with 7
//     test_child hang FILE                   ignores SIGTERM and makes the file grow for as long as it lives
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int count, char** arguments) {
    const std::vector<std::string> words(arguments + 1, arguments + count);
    if (words.at(0) == "copy") {
        for (size_t at = 1; at + 1 < words.size(); at += 2)
            std::ofstream(words[at + 1], std::ios::binary) << std::ifstream(words[at], std::ios::binary).rdbuf();
        return 0;
    }

    std::ofstream file(words.at(1), std::ios::binary);
    if (words[0] == "list") {
        for (size_t at = 2; at < words.size(); ++at)
            file << '[' << words[at] << ']';
        return 7;
    }

    constexpr int kBeatsOfAMinute = 60000;  // so that not even a failed test leaves it behind
    std::signal(SIGTERM, SIG_IGN);
    for (int beat = 0; beat < kBeatsOfAMinute; ++beat) {
        file << '.' << std::flush;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
