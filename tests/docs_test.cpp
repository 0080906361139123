// The documents against the program's own texts, numbers and lists:
// every line the program prints, in the README's table and the man page's
// list, with the stream it goes to; the largest picture; the exit statuses.
// HACKING.md's processor table against .ci/processors, the list CI builds,
// and the form each of those processors runs in the README's and the man
// page's Speed. The recipes for many streams, the files of docs/recipes/
// that CI runs, quoted whole in docs/many-streams.md and morvelant-stream's
// man page, and the one the README quotes. Every function and version
// macro of the library's header in its man page, each function named and
// declared as the header declares it. docs/library.md's example, which CI
// builds and runs, as tests/consumer/consumer.c has it.
// A document that cannot be read fails, and so does a message of
// driver/messages.h that these tests do not know.
#include "driver/frame_buffers.h"
#include "driver/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>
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

// The numbers in text, as words: runs of digits with a sign before them
// when there is one.
std::set<std::string> numbers_in(const std::string& text)
{
    std::set<std::string> found;
    for (size_t at = 0; at < text.size();) {
        const size_t first = text.find_first_of("0123456789", at);
        if (first == std::string::npos)
            break;
        size_t end = text.find_first_not_of("0123456789,", first);
        end = end == std::string::npos ? text.size() : end;
        while (end > first && text[end - 1] == ',')
            --end;
        const bool signed_ = first > 0 && text[first - 1] == '-';
        found.insert(text.substr(signed_ ? first - 1 : first, end - (signed_ ? first - 1 : first)));
        at = end;
    }
    return found;
}

// The part of text from the first line that starts with heading up to the
// next line that starts with next.
std::string section(const std::string& text, const std::string& heading, const std::string& next)
{
    const size_t from = text.find("\n" + heading);
    if (from == std::string::npos)
        return "";
    const size_t to = text.find("\n" + next, from + 1 + heading.size());
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The largest picture, and each status the program ends with, where the
// documents give them: what the numbers are, not how the sentences read.
TEST(Documents, GiveTheLargestPictureAndTheExitStatuses)
{
    const std::string readme = read_text("README.md");
    const std::string man = plain_roff(read_text("man/morvelant.1.in"));
    const std::string statuses_in_readme = section(readme, "## Messages and exit status", "## ");
    const std::string statuses_in_man = section(man, ".SH EXIT STATUS", ".SH ");
    ASSERT_FALSE(statuses_in_readme.empty()) << "the README has no section on messages and exit status";
    ASSERT_FALSE(statuses_in_man.empty()) << "the man page has no EXIT STATUS section";

    EXPECT_TRUE(numbers_in(section(readme, "## Usage", "## ")).count(grouped(max_luma_samples)))
        << "README's usage: " << grouped(max_luma_samples);
    EXPECT_TRUE(numbers_in(section(man, ".SH DESCRIPTION", ".SH ")).count(std::to_string(max_luma_samples)))
        << "man page's description: " << max_luma_samples;

    const std::string failure = std::to_string(failure_status);
    const std::string shell = std::to_string(failure_status & 0xff);
    const std::vector<std::string> statuses = {"0", failure, shell, std::to_string(128 + SIGINT)};
    const std::set<std::string> readme_numbers = numbers_in(statuses_in_readme);
    for (const std::string& status : statuses)
        EXPECT_TRUE(readme_numbers.count(status)) << "README's exit statuses: " << status;
    const std::set<std::string> man_numbers = numbers_in(statuses_in_man);
    for (const std::string& status : {std::string("0"), shell})
        EXPECT_NE(statuses_in_man.find(".TP\n.B " + status + "\n"), std::string::npos)
            << "man page's entry for status " << status;
    EXPECT_TRUE(man_numbers.count(failure)) << "man page's exit statuses: " << failure;
    for (const int sig : {SIGINT, SIGTERM, SIGKILL})
        EXPECT_TRUE(man_numbers.count(std::to_string(128 + sig))) << "man page's exit statuses: 128 + " << sig;
}

// HACKING.md's processor table against .ci/processors, the list that CI
// builds: the same processors in the same order, each with its form first
// and its toolchain file (or "natively").
struct Processor {
    std::string toolchain;
    std::string form;
};

std::vector<Processor> processors_ci_builds()
{
    std::vector<Processor> listed;
    std::istringstream processors(read_text(".ci/processors"));
    for (std::string line; std::getline(processors, line);) {
        std::istringstream words(line);
        Processor p;
        if (line.empty() || line[0] == '#' || !(words >> p.toolchain >> p.form))
            continue;
        listed.push_back(p);
    }
    return listed;
}

TEST(Documents, ListTheProcessorsThatCIBuilds)
{
    std::vector<std::string> listed;
    for (const Processor& p : processors_ci_builds())
        listed.push_back(p.toolchain + " " + p.form);
    ASSERT_FALSE(listed.empty()) << ".ci/processors lists no processor";

    std::vector<std::string> tabled;
    std::istringstream readme(read_text("HACKING.md"));
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("| processor |")) {
            in_table = true;
            continue;
        }
        if (!in_table || line.starts_with("|---"))
            continue;
        if (!line.starts_with("|"))
            break;
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');)
            cells.push_back(cell);
        ASSERT_GE(cells.size(), 3u) << line;
        std::string form = cells[1].substr(cells[1].find_first_not_of(' '));
        form = form.substr(0, form.find_first_of(" ,"));
        const size_t file = cells[2].find("`cmake/");
        const size_t end = cells[2].find(".cmake`", file);
        std::string toolchain = "(none)";
        if (file != std::string::npos && end != std::string::npos)
            toolchain = cells[2].substr(file + 7, end - file - 7);
        else if (cells[2].find("natively") != std::string::npos)
            toolchain = "native";
        tabled.push_back(toolchain + " " + form);
    }
    EXPECT_EQ(tabled, listed) << "HACKING.md's processor table against .ci/processors";
}

// The Speed sections of the README and the man page name the form that
// each processor's program runs, as its instruction set is written.
TEST(Documents, NameTheFormEachProcessorRuns)
{
    const std::string readme = section(read_text("README.md"), "## Speed", "## ");
    const std::string man = section(read_text("man/morvelant.1.in"), ".SS Speed", ".S");
    ASSERT_FALSE(readme.empty()) << "the README has no Speed section";
    ASSERT_FALSE(man.empty()) << "the man page has no Speed section";
    const std::vector<Processor> listed = processors_ci_builds();
    ASSERT_FALSE(listed.empty()) << ".ci/processors lists no processor";
    for (const Processor& p : listed) {
        std::string name = p.form;
        if (name != "generic")
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_NE(flowing(readme).find(name), std::string::npos) << "README's Speed: " << name;
        EXPECT_NE(flowing(man).find(name), std::string::npos) << "man page's Speed: " << name;
    }
}

// The indented block that text starts with, without its indent; blank
// lines within it kept, those before and after it not.
std::string indented_block(const std::string& text)
{
    std::istringstream lines(text);
    std::string line, block, blanks;
    while (std::getline(lines, line) && (line.empty() || line.starts_with("    "))) {
        if (line.empty()) {
            blanks += block.empty() ? "" : "\n";
        } else {
            block += blanks + line.substr(4) + "\n";
            blanks.clear();
        }
    }
    return block;
}

// The recipes for many streams are the files of docs/recipes/, which
// .ci/many_streams.sh runs: docs/many-streams.md quotes each one whole,
// as the indented block after its line <!-- recipe: docs/recipes/FILE -->,
// and the command's man page gives each as an example. The README's
// section shows the first command of its own block.
TEST(Documents, GiveTheSameRecipesForManyStreams)
{
    const std::string page = read_text("docs/many-streams.md");
    const std::string man = replaced(plain_roff(read_text("man/morvelant-stream.1.in")), "\\e", "\\");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(man.empty());
    const std::string marker = "<!-- recipe: ";
    std::vector<std::string> quoted;
    for (size_t at = 0; (at = page.find(marker, at)) != std::string::npos; ++at) {
        const size_t end = page.find(" -->", at);
        ASSERT_NE(end, std::string::npos);
        const std::string file = page.substr(at + marker.size(), end - at - marker.size());
        quoted.push_back(file);
        const std::string recipe = read_text(file);
        EXPECT_FALSE(recipe.empty()) << file;
        EXPECT_EQ(indented_block(page.substr(page.find('\n', at) + 1)), recipe) << file << " as quoted";
        EXPECT_NE(man.find(".nf\n" + recipe + ".fi\n"), std::string::npos) << "man page example for " << file;
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(MORVELANT_SOURCE_DIR) + "/docs/recipes"))
        files.push_back("docs/recipes/" + entry.path().filename().string());
    std::sort(files.begin(), files.end());
    std::sort(quoted.begin(), quoted.end());
    EXPECT_EQ(quoted, files) << "the recipes docs/many-streams.md quotes, against docs/recipes/";

    const std::string readme = read_text("README.md");
    const size_t section = readme.find("\n## Many streams\n");
    ASSERT_NE(section, std::string::npos) << "the README has no section on many streams";
    const size_t block = readme.find("\n    ", section);
    ASSERT_NE(block, std::string::npos) << "the README's section on many streams shows no command";
    EXPECT_EQ(indented_block(readme.substr(block + 1)), read_text("docs/recipes/xargs.sh")) << "README's command";
}

// The names in text that follow prefix, up to the first character that
// cannot be in a C name.
std::vector<std::string> names_after(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> names;
    for (size_t at = 0; (at = text.find(prefix, at)) != std::string::npos;) {
        at += prefix.size();
        size_t end = at;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        names.push_back(text.substr(at, end - at));
    }
    return names;
}

TEST(Documents, DescribeEveryFunctionOfTheLibrary)
{
    const std::string header = read_text("convert/morvelant.h");
    const std::string man = plain_roff(read_text("man/morvelant.3.in"));
    ASSERT_FALSE(man.empty());
    const std::vector<std::string> functions = names_after(header, "MORVELANT_API int ");
    ASSERT_FALSE(functions.empty()) << "no function in convert/morvelant.h";
    const std::string names = section(man, ".SH NAME", ".SH ");
    const std::string synopsis = section(man, ".SH SYNOPSIS", ".SH ");
    for (const std::string& function : functions) {
        EXPECT_NE(names.find(function), std::string::npos) << "man page's NAME: " << function;
        EXPECT_NE(synopsis.find("int " + function + "("), std::string::npos) << "man page's SYNOPSIS: " << function;
        EXPECT_NE(section(man, ".SH DESCRIPTION", ".SH ").find(".BR " + function + " ()"), std::string::npos)
            << "man page's DESCRIPTION: " << function;
    }
    const std::vector<std::string> macros = names_after(read_text("convert/morvelant_version.h.in"), "#define ");
    ASSERT_FALSE(macros.empty()) << "no macro in convert/morvelant_version.h.in";
    for (const std::string& macro : macros) {
        if (macro.ends_with("_H"))
            continue;
        EXPECT_NE(synopsis.find(".B " + macro + "\n"), std::string::npos) << "man page's SYNOPSIS: " << macro;
    }
}

TEST(Documents, QuoteTheLibraryExampleThatCiRuns)
{
    const std::string example = read_text("tests/consumer/consumer.c");
    ASSERT_FALSE(example.empty());
    const std::string library = read_text("docs/library.md");
    const std::string name = "`tests/consumer/consumer.c`";
    const size_t named = library.find(name);
    ASSERT_NE(named, std::string::npos) << "docs/library.md does not name " << name;
    const size_t block = library.find("\n\n    ", named);
    ASSERT_NE(block, std::string::npos) << "no example after " << name;
    EXPECT_EQ(indented_block(library.substr(block + 2)), example);
}

} // namespace
