// A command line to hand to main-like functions: "dovo" and the given
// arguments, as argc and a null-terminated argv over the strings' own
// bytes.
#pragma once

#include <string>
#include <vector>

namespace dovo_test {

class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> args) : words_(std::move(args))
    {
        words_.insert(words_.begin(), "dovo");
        for (auto &w : words_)
            argv_.push_back(w.data());
        argv_.push_back(nullptr);
    }
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return argv_.data(); }
    // Argument i (0 is the program's name) as given.
    const std::string &word(int i) const { return words_[static_cast<size_t>(i)]; }

private:
    std::vector<std::string> words_;
    std::vector<char *> argv_;
};

}  // namespace dovo_test
