// The README and the man page against the program's own texts and numbers:
// every line the program prints, in the README's table and the man page's
// list, with the stream it goes to; the largest picture; the exit statuses.
// The README's recipes for many streams, which CI runs from its text, in
// morvelant-stream's man page as they are.
// A document that cannot be read fails, and so does a message of
// driver/messages.h that these tests do not know.
#include "driver/frame_buffers.h"
#include "driver/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_text(const std::string& relative)
{
    std::ifstream f(std::string(MORVELANT_SOURCE_DIR) + "/" + relative);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// text with every from replaced by to.
std::string replaced(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    size_t at = 0;
    for (size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size())
        out += text.substr(at, found - at) + to;
    return out + text.substr(at);
}

// The man page's text as it reads: fonts dropped, escaped dashes and
// quotes plain.
std::string plain_roff(std::string text)
{
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"})
        text = replaced(text, font, "");
    return replaced(replaced(text, "\\-", "-"), "\\(aq", "'");
}

// Lines joined by single spaces, so that a phrase may wrap.
std::string flowing(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

struct Message {
    const char* text;
    const char* stream;                 // as the README names it
    std::vector<std::string> arguments; // the words the documents put for each %s, in order
};

const std::string reason = "reason";

// Every line of driver/messages.h, with the words the documents use for
// what the program fills in.
const Message messages[] = {
    {msg_usage, "stderr", {}},
    {msg_clip_failed, "stdout", {}},
    {msg_open_input, "stderr", {"infile"}},
    {msg_read_input, "stderr", {"infile", reason}},
    {msg_bad_size, "stderr", {"horz", "vert"}},
    {msg_open_output, "stderr", {"name"}},
    {msg_write_output, "stderr", {"name", reason}},
    {msg_output_is_input, "stderr", {"name"}},
    {msg_output_is_earlier_frame, "stderr", {"name"}},
    {msg_waiting_for_lock, "stderr", {"name"}},
};

// The line as the documents write it: each %s the word for it, the %ld the
// largest picture, no newline.
std::string as_documented(const Message& m)
{
    const std::string text(m.text, std::strlen(m.text) - 1);
    std::string line;
    size_t from = 0;
    for (const std::string& word : m.arguments) {
        const size_t at = text.find("%s", from);
        if (at == std::string::npos)
            return "(" + text + " has fewer %s than its words)";
        line += text.substr(from, at - from) + word;
        from = at + 2;
    }
    line += text.substr(from);
    if (line.find("%s") != std::string::npos)
        return "(" + text + " has more %s than its words)";
    return replaced(line, "%ld", std::to_string(max_luma_samples));
}

// 2088960 as 2,088,960.
std::string grouped(long n)
{
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

TEST(Documents, KnowEveryMessageOfTheProgram)
{
    const std::string header = read_text("driver/messages.h");
    ASSERT_FALSE(header.empty());
    long defined = 0;
    for (size_t at = 0; (at = header.find("inline constexpr char msg_", at)) != std::string::npos; ++at)
        ++defined;
    EXPECT_EQ(defined, static_cast<long>(std::size(messages)));
}

// The README's table holds one row for each message, no more, with its
// stream; the man page's list one entry, with its stream in parentheses.
TEST(Documents, ListEveryMessageWithItsStream)
{
    const std::string readme = read_text("README.md");
    const std::string man = plain_roff(read_text("man/morvelant.1.in"));
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(man.empty());

    const size_t table = readme.find("| Condition | Stream | Message |");
    ASSERT_NE(table, std::string::npos) << "the README has no table of messages";
    std::vector<std::string> rows;
    std::istringstream lines(readme.substr(table));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line); // |---|
    while (std::getline(lines, line) && line.starts_with("|"))
        rows.push_back(line);
    EXPECT_EQ(rows.size(), std::size(messages)) << "rows in the README's table";

    for (const Message& m : messages) {
        const std::string text = as_documented(m);
        const std::string cells = " | " + std::string(m.stream) + " | `" + text + "` |";
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.ends_with(cells); }), 1)
            << "README row for: " << text;

        // .TP, the line, then its description up to the next entry.
        const size_t entry = man.find(".TP\n" + text + "\n");
        const size_t bold = man.find(".TP\n.B " + text + "\n");
        const size_t at = entry != std::string::npos ? entry : bold;
        ASSERT_NE(at, std::string::npos) << "man page entry for: " << text;
        const size_t next = man.find("\n.", man.find('\n', at + 4) + 1);
        const std::string description = flowing(man.substr(at, next - at));
        const std::string stream = std::string(m.stream) == "stdout" ? "(standard output)" : "(standard error)";
        EXPECT_NE(description.find(stream), std::string::npos) << "man page entry for: " << text;
    }
}

TEST(Documents, GiveTheLargestPictureAndTheExitStatuses)
{
    const std::string readme = flowing(read_text("README.md"));
    const std::string man = flowing(plain_roff(read_text("man/morvelant.1.in")));
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(man.empty());
    const std::string failure = std::to_string(failure_status);
    const std::string shell = std::to_string(failure_status & 0xff);
    const std::vector<std::string> in_readme = {
        "`horz` x `vert` at most " + grouped(max_luma_samples),
        "exits with status 0",
        "exits with status " + failure + " (" + shell + " as the shell sees it)",
        "128 plus the signal's number (" + std::to_string(128 + SIGINT) + " for Ctrl-C)",
    };
    const std::vector<std::string> in_man = {
        "at most " + std::to_string(max_luma_samples) + ",",
        ".TP .B 0 The whole input was converted.",
        ".TP .B " + shell + " A failure",
        "exits with status " + failure + ", which the shell sees as " + shell + ".",
        "for instance " + std::to_string(128 + SIGINT) + " for SIGINT (Ctrl-C) and " + std::to_string(128 + SIGTERM) +
            " for SIGTERM",
        "After SIGKILL (" + std::to_string(128 + SIGKILL) + ")",
    };
    for (const std::string& phrase : in_readme)
        EXPECT_NE(readme.find(phrase), std::string::npos) << "README: " << phrase;
    for (const std::string& phrase : in_man)
        EXPECT_NE(man.find(phrase), std::string::npos) << "man page: " << phrase;
}

// The indented blocks after the README's lines <!-- many-streams: NAME -->,
// each without its indent.
std::vector<std::string> many_streams_recipes(const std::string& readme)
{
    std::vector<std::string> recipes;
    const std::string marker = "<!-- many-streams: ";
    for (size_t at = 0; (at = readme.find(marker, at)) != std::string::npos; ++at) {
        std::istringstream lines(readme.substr(readme.find('\n', at) + 1));
        std::string line, block;
        while (std::getline(lines, line) && (line.empty() || line.starts_with("    ")))
            if (!line.empty())
                block += line.substr(4) + "\n";
        recipes.push_back(block);
    }
    return recipes;
}

TEST(Documents, GiveTheSameRecipesForManyStreams)
{
    const std::string readme = read_text("README.md");
    const std::string man = replaced(plain_roff(read_text("man/morvelant-stream.1.in")), "\\e", "\\");
    ASSERT_FALSE(man.empty());
    const std::vector<std::string> recipes = many_streams_recipes(readme);
    EXPECT_EQ(recipes.size(), 6u) << "recipes in the README";
    for (const std::string& recipe : recipes) {
        EXPECT_FALSE(recipe.empty());
        EXPECT_NE(man.find(".nf\n" + recipe + ".fi\n"), std::string::npos) << "man page example for:\n" << recipe;
    }
}

} // namespace
