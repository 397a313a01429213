// The script tokenizer: token tables, line counting, bounds at the end of the
// text, '#' constants, includes, the typed readers and the input-error
// report (in process through the box hook, and for real in a child).
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"
#include "hsarchive.h"
#include "hsfiles.h"
#include "hstest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include "pilot.h"
#endif

namespace {

// A script held in memory exactly as the file system loads one: the text
// and a terminating zero, Line 1.  `exact` leaves the zero out so that
// AddressSanitizer sees any read past the end.
DFile* MakeScript(const std::string& text, const char* name = "scripts\\test.ini", bool exact = false)
{
    DFile* file = new DFile;
    // With exact set the buffer holds the text and nothing more, so the first byte past the end
    // lies outside the allocation. Size counts the text alone in both cases: "abc" gives Size 3,
    // in a buffer of 3 bytes when exact and of 4 otherwise.
    file->Content = new uint8_t[text.size() + (exact ? 0 : 1)];
    std::memcpy(file->Content, text.data(), text.size());
    file->Size = (uint32_t)text.size();
    file->Line = 1;
    DStrCopy(file->Name, sizeof file->Name, name);
    return file;
}

// Owns one script for a scope and closes it on the way out, also when a reader leaves by
// BoxThrown. It must not be copied, because both copies would close the same DFile.
struct Script {
    DFile* File;
    explicit Script(const std::string& text, bool exact = false) : File(MakeScript(text, "scripts\\test.ini", exact)) {}
    ~Script() { CloseFile(File); }
    DFile* operator->() { return File; }
};

// Kind and text must both match, so an integer "12" and a raw word "12" count as different tokens.
// The stream operator lets a failed comparison print readable tokens.
struct Token {
    int Kind;
    std::string Text;
    bool operator==(const Token& o) const { return Kind == o.Kind && Text == o.Text; }
};
std::ostream& operator<<(std::ostream& os, const Token& t) { return os << t.Kind << ":\"" << t.Text << "\""; }

enum {
    W = DFile::TOKEN_WORD,
    ID = DFile::TOKEN_IDENTIFIER,
    INT = DFile::TOKEN_INTEGER,
    FLT = DFile::TOKEN_FLOAT,
    STR = DFile::TOKEN_STRING,
    SYM = DFile::TOKEN_SYMBOL,
    HASH = DFile::TOKEN_HASH_NUMBER,
    BAD = DFile::TOKEN_INVALID,
};

// Every token up to the end, or up to and including the first invalid one
// (which may leave its character unread).
std::vector<Token> Tokens(DFile* file, bool raw)
{
    std::vector<Token> out;
    for (;;) {
        char buffer[DFile::TOKEN_BUFFER];
        // A known text goes in before each call, so a token whose reader writes nothing to the
        // buffer shows up as "?" and not as leftovers of the token before.
        std::strcpy(buffer, "?");
        int kind = file->NextToken(buffer, raw);
        if (kind == DFile::TOKEN_END)
            return out;
        // The text of an invalid token is dropped, so the tables compare only its kind.
        out.push_back(Token{kind, kind == BAD ? std::string() : std::string(buffer)});
        // An invalid character can stay unread, and asking again would return it forever, so the
        // list ends there. The size limit ends the loop after 65 tokens should the position ever
        // stop moving for another reason.
        if (kind == BAD || out.size() > 64)
            return out;
    }
}

struct BoxCall {
    std::string Text, Caption;
    unsigned Flags = 0;
};
// Holds the last report that reached the box hook. It is global because the hook is a plain
// function pointer; a test that provokes several reports in a loop must either reset it or check
// it after each one.
BoxCall LastBox;
struct BoxThrown {};
// Throwing takes control back to the test at the moment of the report, where the real box would be
// followed by the end of the program. The script and its chain of open includes stay as they were
// at the error, so a test can still inspect and close them.
void ThrowingHook(const char* text, const char* caption, unsigned flags)
{
    LastBox.Text = text;
    LastBox.Caption = caption;
    LastBox.Flags = flags;
    throw BoxThrown{};
}

// This ending belongs to the box text only; the log gets the same report without it.
const std::string Quit = "\n\n(Press OK to quit)";

// The description that ended the last report, or "" when there was none.
std::string LastDescription()
{
    // The search runs from the end, so an excerpt of the script that happens to contain the same
    // words is not mistaken for the description. What follows, less the length of Quit, is the
    // result: "Not a float" plus the 20 characters of Quit gives "Not a float".
    const std::string head = "\n\nDescription: ";
    size_t at = LastBox.Text.rfind(head);
    if (at == std::string::npos)
        return "";
    std::string rest = LastBox.Text.substr(at + head.size());
    return rest.size() >= Quit.size() ? rest.substr(0, rest.size() - Quit.size()) : rest;
}

// NamedConstants is shared by the whole program, so it is emptied before and after each test: a
// constant left over would make a name resolve that another test expects to be undefined. Fixtures
// that extend this one must call its SetUp and TearDown.
struct Tokenizer : ::testing::Test {
    void SetUp() override
    {
        FatalBoxHook = ThrowingHook;
        NamedConstants.clear();
        LastBox = BoxCall();
    }
    void TearDown() override
    {
        FatalBoxHook = nullptr;
        NamedConstants.clear();
    }
};

struct TokenCase {
    const char* Name;
    std::string Input;
    bool Raw;
    std::vector<Token> Expected;
};

} // namespace

TEST_F(Tokenizer, TokenTable)
{
    // One constant with a fraction and one without, because the kind of the token depends on the
    // value: #SPEED comes back as a float "2.5", #COUNT as an integer "12". In raw mode both are
    // plain words.
    DefineConstant("SPEED", 2.5f);
    DefineConstant("COUNT", 12);
    // Several rows pin down behaviour a reader would not expect. "3-4" is a single integer token,
    // infinity reads as "0.0", a "//" comment ends at a carriage return and not at a line feed,
    // and an unclosed block comment gives its last character back as a token. Scripts may depend
    // on these, so a change here changes what existing text means.
    const TokenCase cases[] = {
        {"empty", "", false, {}},
        {"blanks and comments only", " \t\r\n// note\r\n/* a\r\n b */ \r\n", false, {}},
        {"identifiers", "name.part_1 $v _w A9", false, {{ID, "name.part_1"}, {ID, "$v"}, {ID, "_w"}, {ID, "A9"}}},
        {"integers", "12 -7 +3 3-4 -", false, {{INT, "12"}, {INT, "-7"}, {INT, "+3"}, {INT, "3-4"}, {INT, "-"}}},
        {"floats", "1.5 -.5 1e5 2E-3 5.", false, {{FLT, "1.5"}, {FLT, "-.5"}, {FLT, "1e5"}, {FLT, "2E-3"}, {FLT, "5."}}},
        {"second dot", "1.5.2", false, {{BAD, ""}}},
        {"second exponent", "1e5e2", false, {{BAD, ""}}},
        {"infinity", "-1.#INF 7", false, {{FLT, "0.0"}, {INT, "7"}}},
        {"integer before #INF is no infinity", "1#INF", true, {{W, "1#INF"}}},
        {"hex", "0x1F 0xFFFFFFFF 0x7fffffff", false, {{INT, "31"}, {INT, "-1"}, {INT, "2147483647"}}},
        {"hex without digits", "0xg", false, {{INT, "0"}, {ID, "g"}}},
        {"capital X is no hex", "0X1F", false, {{INT, "0"}, {ID, "X1F"}}},
        {"0x at the end", "0x", false, {{BAD, ""}}},
        {"0 at the end", "10 0", false, {{INT, "10"}, {INT, "0"}}},
        {"strings", "\"a b\" 'c' \"\" ''", false, {{STR, "a b"}, {STR, "c"}, {STR, ""}, {STR, ""}}},
        {"double quotes span lines", "\"a\r\nb\"", false, {{STR, "a\r\nb"}}},
        {"CR in single quotes", "'a\r\nb'", false, {{BAD, ""}}},
        {"unclosed string", "\"abc", false, {{BAD, ""}}},
        {"symbols", "()*,/;<=>[]{}", false,
         {{SYM, "("}, {SYM, ")"}, {SYM, "*"}, {SYM, ","}, {SYM, "/"}, {SYM, ";"}, {SYM, "<"},
          {SYM, "="}, {SYM, ">"}, {SYM, "["}, {SYM, "]"}, {SYM, "{"}, {SYM, "}"}}},
        {"slash at the end", "a/", false, {{ID, "a"}, {SYM, "/"}}},
        {"slash before a word", "a/b", false, {{ID, "a"}, {SYM, "/"}, {ID, "b"}}},
        {"comma separates", "abc,def", false, {{ID, "abc"}, {SYM, ","}, {ID, "def"}}},
        {"raw word", "abc,def  x=1", true, {{W, "abc,def"}, {W, "x=1"}}},
        {"raw keeps strings", "\"q r\" 'p'", true, {{STR, "q r"}, {STR, "p"}}},
        {"other characters", "a @", false, {{ID, "a"}, {BAD, ""}}},
        {"hash digits", "#12", false, {{HASH, "12"}}},
        {"hash alone", "# 12", false, {{HASH, ""}, {INT, "12"}}},
        {"hash at the end", "5 #", false, {{INT, "5"}, {BAD, ""}}},
        {"constants", "#SPEED #speed #COUNT", false, {{FLT, "2.5"}, {FLT, "2.5"}, {INT, "12"}}},
        {"constants raw", "#SPEED #COUNT #12", true, {{W, "2.5"}, {W, "12"}, {W, "12"}}},
        {"CR LF comments", "a // one\r\nb /* two */ c", false, {{ID, "a"}, {ID, "b"}, {ID, "c"}}},
        {"LF-only comment runs to the end", "a // one\nb\nc", false, {{ID, "a"}}},
        {"bare CR comment swallows a character", "a // one\rxb", false, {{ID, "a"}, {ID, "b"}}},
        {"unclosed block comment leaves the last character", "a /* b c", false, {{ID, "a"}, {ID, "c"}}},
        {"block comment opener at the end", "a /*", false, {{ID, "a"}}},
    };
    for (const TokenCase& c : cases) {
        // The exact buffer turns each row into a bounds check as well, since many of the inputs
        // end in the middle of a construct.
        Script s(c.Input, true);
        EXPECT_EQ(Tokens(s.File, c.Raw), c.Expected) << c.Name;
    }
}

TEST_F(Tokenizer, EndLeavesTokenStartAtTheEndAndCountsCarriageReturns)
{
    // Five carriage returns stand in this text: one after the blank, one ending the "//" comment,
    // two inside the block comment and one after it. Counting from 1, the line at the end is 6.
    // The buffer must keep its old text, because the end of the script is no token.
    std::string text = " \r\n// x\r\n/* \r\n\r\n */\r\n";
    Script s(text);
    char buffer[DFile::TOKEN_BUFFER] = "unchanged";
    EXPECT_EQ(s->NextToken(buffer, false), DFile::TOKEN_END);
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_EQ(s->TokenStart, text.size());
    EXPECT_EQ(s->Line, 6);
    // A "//" comment always counts one line, also when the text ends inside
    // it without a CR.
    Script t("a // last");
    t->NextToken(buffer, false);
    EXPECT_EQ(t->NextToken(buffer, false), DFile::TOKEN_END);
    EXPECT_EQ(t->Line, 2);
    EXPECT_EQ(t->Position, t->Size);
}

TEST_F(Tokenizer, LinesFollowTheTokens)
{
    Script s("a\r\n\"x\r\ny\"\r\nb /*\r\n*/ c\r\n'q'");
    char buffer[DFile::TOKEN_BUFFER];
    const int lines[] = {1, 3, 4, 5, 6};
    for (int line : lines) {
        EXPECT_NE(s->NextToken(buffer, false), DFile::TOKEN_END);
        EXPECT_EQ(s->Line, line) << buffer;
    }
}

TEST_F(Tokenizer, InvalidCharacterIsLeftUnread)
{
    // Leaving the character unread lets the caller try again in raw mode, where "@x" is an
    // ordinary word. It also means that a loop over tokens has to stop at an invalid one by
    // itself.
    Script s("@x");
    char buffer[DFile::TOKEN_BUFFER];
    EXPECT_EQ(s->NextToken(buffer, false), BAD);
    EXPECT_EQ(s->Position, 0u);
    EXPECT_EQ(s->NextToken(buffer, true), W);  // raw mode takes it
    EXPECT_STREQ(buffer, "@x");
}

TEST_F(Tokenizer, LongTokensAreCutToTheBufferAndConsumedWhole)
{
    std::string word(3000, 'w');
    Script s(word + " \"" + std::string(2000, 's') + "\" next");
    char small[8];
    // Filling the array with a nonzero letter makes sure that the terminator found below was
    // written by the tokenizer.
    std::memset(small, 'Z', sizeof small);
    // Of the 3000 letters 7 fit beside the terminator. The other 2993 must be consumed too,
    // otherwise the next call would return more of the same word and not the string.
    EXPECT_EQ(s->NextToken(small, false, sizeof small), ID);
    EXPECT_STREQ(small, "wwwwwww");
    char buffer[DFile::TOKEN_BUFFER];
    EXPECT_EQ(s->NextToken(buffer, false), STR);
    EXPECT_EQ(std::strlen(buffer), DFile::TOKEN_BUFFER - 1u);
    EXPECT_EQ(s->NextToken(buffer, false), ID);
    EXPECT_STREQ(buffer, "next");
}

TEST_F(Tokenizer, LookaheadsStopAtTheLastByte)
{
    // Each text ends where a lookahead would peek one byte further; the
    // buffers carry no terminating zero, so AddressSanitizer sees any overrun.
    const char* texts[] = {"/", "a/", "1.", "1.#IN", "0", "0x", "#", "/*", "/**", "//", "'", "\"", "1.#INF"};
    for (const char* t : texts) {
        for (bool raw : {false, true}) {
            Script s(t, true);
            try {
                Tokens(s.File, raw);
            } catch (BoxThrown&) {
                // "#IN" names no constant
            }
            // Checked after a report as well as after a normal end: the position may reach the
            // size but never pass it.
            EXPECT_LE(s->Position, s->Size) << t;
        }
    }
}

TEST_F(Tokenizer, ConstantsReadBackAsTheSameNumber)
{
    // A whole number that fits an int is written as an integer, anything else as a float, in just
    // enough digits to read back the same value. So 1000000 stays "1000000", while 3e9, whole but
    // too large for an int, becomes "3E+09". The last row is the lowest int, which still counts as
    // an integer.
    struct Case {
        float Value;
        int Kind;
        const char* Text;
    } cases[] = {
        {1000000.0f, INT, "1000000"},
        {-5.0f, INT, "-5"},
        {2147483520.0f, INT, "2147483520"},  // the largest float below 2^31
        {2.5f, FLT, "2.5"},
        {0.1f, FLT, "0.1"},
        {3.14159274f, FLT, "3.1415927"},
        {123456.789f, FLT, "123456.79"},
        {1e20f, FLT, "1E+20"},
        {3e9f, FLT, "3E+09"},
        {-2147483648.0f, INT, "-2147483648"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string name = "C" + std::to_string(i++);
        DefineConstant(name.c_str(), c.Value);
        // The name stands twice because each read consumes one: the first is checked for kind and
        // text, the second for the number that the text turns back into.
        Script s("#" + name + " #" + name);
        char buffer[DFile::TOKEN_BUFFER];
        EXPECT_EQ(s->NextToken(buffer, false), c.Kind) << c.Text;
        EXPECT_STREQ(buffer, c.Text);
        EXPECT_EQ(s->ReadFloat(false), c.Value) << c.Text;
        if (c.Kind == INT) {
            Script t("#" + name);
            EXPECT_EQ(t->ReadInt(false), (int)c.Value) << c.Text;
        }
    }
}

TEST_F(Tokenizer, UndefinedConstantIsAnInputError)
{
    // The longer name of 300 letters begins with this defined one of 255. It must still be
    // reported as undefined, so a name that is too long may not be cut down and then matched. The
    // capital letters at the end of the test show that the lookup ignores case.
    DefineConstant(std::string(255, 'k').c_str(), 1);
    const std::string inputs[] = {"#NOPE", "#" + std::string(300, 'k')};
    for (const std::string& input : inputs) {
        Script s(input);
        char buffer[DFile::TOKEN_BUFFER];
        EXPECT_THROW(s->NextToken(buffer, false), BoxThrown);
        EXPECT_EQ(LastDescription(), "Constant not defined");
    }
    Script s("#" + std::string(255, 'K'));
    EXPECT_EQ(s->ReadInt(false), 1);
}

TEST_F(Tokenizer, TypedReadersAcceptTheirTokens)
{
    DefineConstant("BIG", 1000000);
    // One script feeds all the readers in turn, so each must consume exactly its own tokens; a
    // reader that took one too many would upset the ones after it. Note that "3-4" reads as 3,
    // that ReadFloat accepts the integer 1, and that ReadAngle turns degrees into radians, 180
    // giving pi.
    Script s("\"text\" name 12 -7 3-4 0x10 #BIG 1 2.5 -.5 1e3 180 90 ; ) 5 <1,2,3> 1 2 3 "
             "<1, 0.5, 0> 0.25 0.5 0.75");
    char buffer[DFile::TOKEN_BUFFER];
    EXPECT_STREQ(s->ReadString(buffer, false), "text");
    EXPECT_STREQ(s->ReadIdentifier(buffer, "name", false), "name");
    const int ints[] = {12, -7, 3, 16, 1000000};
    for (int v : ints)
        EXPECT_EQ(s->ReadInt(false), v);
    const float floats[] = {1, 2.5f, -0.5f, 1000};
    for (float v : floats)
        EXPECT_EQ(s->ReadFloat(false), v);
    EXPECT_FLOAT_EQ(s->ReadAngle(false), 3.14159274f);
    EXPECT_FLOAT_EQ(s->ReadAngle(false), 1.57079637f);
    EXPECT_TRUE(s->ExpectSymbol(";", false, false));
    // The optional symbol is absent, so the call returns false and leaves ")" for the next line to
    // take.
    EXPECT_FALSE(s->ExpectSymbol("{", true, false));
    EXPECT_TRUE(s->ExpectSymbol(")", false, false));
    // The first flag of ReadVector lets a single number stand for all three components, so 5 gives
    // 5, 5, 5. The second asks for the form <1,2,3>; without it three bare numbers are read. The
    // nines make untouched elements visible: ReadColor must replace the fourth with 1.
    float v[4] = {9, 9, 9, 9};
    s->ReadVector(v, true, true);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{5, 5, 5}));
    s->ReadVector(v, false, true);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{1, 2, 3}));
    s->ReadVector(v, false, false);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{1, 2, 3}));
    s->ReadColor(v, true);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 0.5f, 0, 1}));
    s->ReadColor(v, false);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));

    // At the end, where the end is allowed.
    EXPECT_EQ(s->ReadString(buffer, true), nullptr);
    // The buffer is given some text first, so the empty string below proves that ReadIdentifier
    // cleared it. At an allowed end ReadString differs and returns null, so its callers have to
    // test the pointer.
    std::strcpy(buffer, "x");
    EXPECT_STREQ(s->ReadIdentifier(buffer, nullptr, true), "");
    EXPECT_EQ(s->ReadInt(true), 0);
    EXPECT_EQ(s->ReadFloat(true), 0.0f);
    EXPECT_EQ(s->ReadAngle(true), 0.0f);
    EXPECT_FALSE(s->ExpectSymbol("{", false, true));
}

TEST_F(Tokenizer, OptionalSymbolLeavesTheTokenUnread)
{
    Script s("}\r\n\"a\r\nb\" x");
    char buffer[DFile::TOKEN_BUFFER];
    EXPECT_FALSE(s->ExpectSymbol("{", true, false));
    EXPECT_EQ(s->NextToken(buffer, false), SYM);
    EXPECT_STREQ(buffer, "}");
    // A string put back takes its carriage returns back with it.
    EXPECT_FALSE(s->ExpectSymbol("{", true, false));
    EXPECT_EQ(s->Line, 2);
    EXPECT_STREQ(s->ReadString(buffer, false), "a\r\nb");
    EXPECT_EQ(s->Line, 3);
}

TEST_F(Tokenizer, ReaderErrors)
{
    typedef void (*Reader)(DFile*);
    struct Case {
        const char* Input;
        Reader Read;
        const char* Description;
    };
    // Static, because lambdas without a capture can use them and still convert to the plain
    // function pointer in the table.
    static char b[DFile::TOKEN_BUFFER];
    static float v[4];
    // Two rules are easy to miss. ReadIdentifier compares names by exact case, unlike constants.
    // And when it is given a name to expect, the end of the text is an error even if the end is
    // allowed, since the name is then required.
    const Case cases[] = {
        {"abc", [](DFile* f) { f->ReadString(b, false); }, "Not a string"},
        {"", [](DFile* f) { f->ReadString(b, false); }, "Unexpected end of file"},
        {"12", [](DFile* f) { f->ReadIdentifier(b, nullptr, false); }, "Not an identifier"},
        {"ABC", [](DFile* f) { f->ReadIdentifier(b, "abc", false); }, "Not the expected identifier"},
        {"", [](DFile* f) { f->ReadIdentifier(b, "abc", true); }, "Unexpected end of file"},
        {"", [](DFile* f) { f->ReadIdentifier(b, nullptr, false); }, "Unexpected end of file"},
        {"1.5", [](DFile* f) { f->ReadInt(false); }, "Not an integer"},
        {"", [](DFile* f) { f->ReadInt(false); }, "Unexpected end of file"},
        {"abc", [](DFile* f) { f->ReadFloat(false); }, "Not a float"},
        {"\"1\"", [](DFile* f) { f->ReadAngle(false); }, "Not a float"},
        {"", [](DFile* f) { f->ReadAngle(false); }, "Unexpected end of file"},
        {"}", [](DFile* f) { f->ExpectSymbol("{", false, false); }, "Not the expected symbol"},
        {"", [](DFile* f) { f->ExpectSymbol("{", false, false); }, "Unexpected end of file"},
        {"5", [](DFile* f) { f->ReadVector(v, false, true); }, "Not a vector"},
        {"", [](DFile* f) { f->ReadVector(v, true, true); }, "Not a vector"},
        {"[1,2,3]", [](DFile* f) { f->ReadVector(v, true, true); }, "Not a vector"},
        {"<1 2 3>", [](DFile* f) { f->ReadVector(v, true, true); }, "Not the expected symbol"},
        {"<1,2,3", [](DFile* f) { f->ReadVector(v, true, true); }, "Unexpected end of file"},
        {"<1,2", [](DFile* f) { f->ReadVector(v, true, true); }, "Unexpected end of file"},
        {"1 2", [](DFile* f) { f->ReadVector(v, true, false); }, "Unexpected end of file"},
        {"5", [](DFile* f) { f->ReadColor(v, true); }, "Not the expected symbol"},
        {"", [](DFile* f) { f->ReadColor(v, true); }, "Unexpected end of file"},
        {"<1,2;3>", [](DFile* f) { f->ReadColor(v, true); }, "Not the expected symbol"},
    };
    for (const Case& c : cases) {
        Script s(c.Input);
        // Without this reset a reader that threw with no new report could pass on the description
        // of the row before.
        LastBox = BoxCall();
        EXPECT_THROW(c.Read(s.File), BoxThrown) << c.Input;
        EXPECT_EQ(LastDescription(), c.Description) << c.Input;
        EXPECT_EQ(LastBox.Caption, "ERROR");
        EXPECT_EQ(LastBox.Flags, 0x10010u);
    }
}

namespace {

// Logging starts switched off with an indent of 2, values that a report has to override and then
// put back. The log must be written all the same, and without the indent. TearDown empties the
// file name so that later tests do not write to this log.
struct LoggedTokenizer : Tokenizer {
    std::string LogPath;
    void SetUp() override
    {
        Tokenizer::SetUp();
        LogPath = HsScratchFolder("tokenlog") + HsSep() + "input.log";
        DStrCopy(LogFileName, sizeof LogFileName, LogPath.c_str());
        LogEnabled = false;
        LogIndent = 2;
    }
    void TearDown() override
    {
        LogFileName[0] = 0;
        LogEnabled = false;
        LogIndent = 0;
        Tokenizer::TearDown();
    }
};


} // namespace

TEST_F(LoggedTokenizer, ReportMarksTheTokenInItsLine)
{
    Script s("first line\r\nx = abc y\r\nlast");
    char buffer[DFile::TOKEN_BUFFER];
    s->ReadIdentifier(buffer, "first", false);
    s->ReadIdentifier(buffer, "line", false);
    s->ReadIdentifier(buffer, "x", false);
    EXPECT_TRUE(s->ExpectSymbol("=", false, false));
    EXPECT_THROW(s->ReadFloat(false), BoxThrown);
    const std::string report = "File: scripts\\test.ini\nLine: 2\n\nx = >>>abc<<< y\n\nDescription: Not a float";
    EXPECT_EQ(LastBox.Text, report + Quit);
    EXPECT_EQ(LastBox.Caption, "ERROR");
    EXPECT_EQ(LastBox.Flags, 0x10010u);
    EXPECT_EQ(HsReadFile(LogPath), HsTextBytes("\n***** INPUT ERROR\n" + report + "\n*****\n\n"));
    // Logging settings come back as they were.
    EXPECT_FALSE(LogEnabled);
    EXPECT_EQ(LogIndent, 2);
}

TEST_F(LoggedTokenizer, DescriptionIsNotAFormatAndNullGivesNone)
{
    Script s("%s %n");
    char buffer[DFile::TOKEN_BUFFER];
    // The percent sign is invalid outside raw mode and stays unread, so the token is empty. That
    // is why the last report below shows the markers with nothing between them, in front of the
    // whole line.
    EXPECT_EQ(s->NextToken(buffer, false), BAD);
    // The description is formatted once, from the arguments. Its result contains percent signs
    // again and must pass through the rest of the report as plain text; formatting it a second
    // time would read arguments that do not exist.
    EXPECT_THROW(s->InputError("%s", "50% %s"), BoxThrown);
    EXPECT_EQ(LastDescription(), "50% %s");
    EXPECT_THROW(s->InputError(nullptr), BoxThrown);
    EXPECT_EQ(LastBox.Text, "File: scripts\\test.ini\nLine: 1\n\n>>><<<%s %n" + Quit);
}

TEST_F(LoggedTokenizer, ALineThatFitsIsShownWhole)
{
    // 400 characters before the token and 100 after it still fit the report:
    // the excerpt is the whole line.
    const std::string before(400, 'a'), after(100, 'b');
    Script s("x\r\n" + before + " 1.5.2 " + after + "\r\ny");
    char buffer[DFile::TOKEN_BUFFER];
    s->NextToken(buffer, false);
    s->NextToken(buffer, false);
    EXPECT_EQ(s->NextToken(buffer, false), BAD);
    EXPECT_THROW(s->InputError("Not a float"), BoxThrown);
    EXPECT_EQ(LastBox.Text, "File: scripts\\test.ini\nLine: 2\n\n" + before + " >>>1.5.2<<< " + after +
                                "\n\nDescription: Not a float" + Quit);
}

TEST_F(LoggedTokenizer, LongLinesAndDescriptionsStayInsideTheReport)
{
    // A 5000-character line: the report keeps the marked token and the
    // description, and fits the 1004-byte box text.
    Script s(std::string(3000, 'a') + " 1.5.2 " + std::string(2000, 'b'));
    char buffer[DFile::TOKEN_BUFFER];
    s->NextToken(buffer, false);
    EXPECT_EQ(s->NextToken(buffer, false), BAD);
    EXPECT_THROW(s->InputError("Not a float"), BoxThrown);
    // The box text holds 1003 characters and a terminator. The line is far longer, so it is cut at
    // a distance from the token: the marked token and the text right beside it survive, and so
    // does the description.
    EXPECT_LE(LastBox.Text.size(), 1003u);
    EXPECT_NE(LastBox.Text.find(" >>>1.5.2<<< bbb"), std::string::npos);
    EXPECT_EQ(LastDescription(), "Not a float");

    std::string huge(5000, 'd');
    EXPECT_THROW(s->InputError("%s", huge.c_str()), BoxThrown);
    // Now the description alone is too long. The text fills the box exactly, and it is the
    // description that gives way, while the marked token before it and the closing words after it
    // remain.
    EXPECT_EQ(LastBox.Text.size(), 1003u);
    EXPECT_EQ(LastBox.Text.substr(LastBox.Text.size() - Quit.size()), Quit);
    EXPECT_NE(LastBox.Text.find(">>>1.5.2<<<"), std::string::npos);
}

// ---- includes -------------------------------------------------------------------

namespace {

// Replaces the global file system by one that reads loose files from a scratch folder, and
// restores the earlier one afterwards. A test may delete or exchange FileSystem itself, but must
// then leave either a valid object or null there, since TearDown deletes whatever it finds.
struct Includes : LoggedTokenizer {
    std::string Folder;
    DFileSystem* Saved = nullptr;
    void SetUp() override
    {
        LoggedTokenizer::SetUp();
        Folder = HsScratchFolder("includes");
        Saved = FileSystem;
        FileSystem = HsLooseFileSystem(Folder + HsSep());
        ASSERT_TRUE(FileSystem);
    }
    void TearDown() override
    {
        delete FileSystem;
        FileSystem = Saved;
        LoggedTokenizer::TearDown();
    }
    void Write(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(HsWriteFile(Folder + HsSep() + name, text));
    }
    // A null result is recorded as a failure but still returned, so each test asserts on the
    // pointer before it uses it. The caller closes the file.
    DFile* Open(const char* name)
    {
        DFile* file = FileSystem->Open(name, nullptr, true);
        EXPECT_NE(file, nullptr) << name;
        return file;
    }
};

} // namespace

TEST_F(Includes, NestedIncludesAreReadInPlace)
{
    // The word z is expected twice because inc2.ini is read once through inc1.ini and once
    // directly. That is allowed: only a file that is still open counts as already being read.
    // After each include the reader continues right behind the directive, which is how b follows
    // y.
    Write("main.ini", "a #include \"inc1.ini\" b\r\n#include 'inc2.ini'\r\nc");
    Write("inc1.ini", "x\r\n#include \"inc2.ini\"\r\ny\r\n");
    Write("inc2.ini", "// only z\r\nz");
    DFile* file = Open("main.ini");
    ASSERT_NE(file, nullptr);
    std::vector<Token> want = {{ID, "a"}, {ID, "x"}, {ID, "z"}, {ID, "y"}, {ID, "b"}, {ID, "z"}, {ID, "c"}};
    EXPECT_EQ(Tokens(file, false), want);
    // By the end every include has been closed again, and Line counts the main script alone, not
    // the lines of the files read in between.
    EXPECT_EQ(file->Include, nullptr);
    EXPECT_EQ(file->Line, 3);
    CloseFile(file);
}

TEST_F(Includes, ErrorNamesTheInnermostFileAndLine)
{
    Write("main.ini", "a\r\n#include \"inc1.ini\"\r\nb");
    Write("inc1.ini", "x\r\n#include \"inc2.ini\"\r\n");
    Write("inc2.ini", "z\r\n\r\nz = 1.5.2\r\n");
    DFile* file = Open("main.ini");
    ASSERT_NE(file, nullptr);
    char buffer[DFile::TOKEN_BUFFER];
    for (const char* name : {"a", "x", "z", "z"})
        file->ReadIdentifier(buffer, name, false);
    EXPECT_TRUE(file->ExpectSymbol("=", false, false));
    EXPECT_THROW(file->ReadFloat(false), BoxThrown);
    ASSERT_NE(file->Include, nullptr);
    ASSERT_NE(file->Include->Include, nullptr);
    // The name in the report is the one stored in the innermost file, which can carry a folder in
    // front, so the expected text is built from it and only its last part is compared with a fixed
    // name.
    std::string inner = file->Include->Include->Name;
    EXPECT_EQ(FileNamePart(inner.c_str()), std::string("inc2.ini"));
    EXPECT_EQ(LastBox.Text, "File: " + inner + "\nLine: 3\n\nz = >>>1.5.2<<<\n\nDescription: Not a float" + Quit);
    CloseFile(file);
}

// Scripts still open when the file system goes, with includes found in the
// mod's folder and the other way round: every file closes while the file
// system it came from still exists (ASan reports a file freed twice or a
// freed file system touched).
TEST_F(Includes, OpenScriptsAndTheirModIncludesCloseWithTheFileSystem)
{
    OsCreateFolder((Folder + HsSep() + "mods").c_str());
    OsCreateFolder((Folder + HsSep() + "mods" + HsSep() + "G").c_str());
    Write("main.ini", "a #include \"modinc.ini\" b");
    Write(std::string("mods") + HsSep() + "G" + HsSep() + "modinc.ini", "x y");
    Write(std::string("mods") + HsSep() + "G" + HsSep() + "modmain.ini", "m #include \"baseinc.ini\" n");
    Write("baseinc.ini", "z w");
    // The file system from SetUp knows no mod, so it is replaced by one mounted with the mod G.
    // Each main script then includes a file that exists only on the other side.
    delete FileSystem;
    FileSystem = MountFileSystem((Folder + HsSep()).c_str(), "G");
    ASSERT_TRUE(FileSystem && FileSystem->ModFs);
    DStrCopy(FileSystem->BaseFolder, sizeof FileSystem->BaseFolder, (Folder + HsSep()).c_str());
    char buffer[DFile::TOKEN_BUFFER];
    DFile* base = Open("main.ini");
    DFile* mod = Open("modmain.ini");
    ASSERT_TRUE(base && mod);
    // Reading just the first word of each include leaves it open, with a second word still to
    // come. So at the time of the deletion there are two scripts and two includes open, and each
    // pair is split between the two file systems.
    for (const char* name : {"a", "x"})
        base->ReadIdentifier(buffer, name, false);
    for (const char* name : {"m", "z"})
        mod->ReadIdentifier(buffer, name, false);
    ASSERT_TRUE(base->Include && mod->Include);
    EXPECT_EQ(base->Owner, FileSystem);
    EXPECT_EQ(base->Include->Owner, FileSystem->ModFs);
    EXPECT_EQ(mod->Owner, FileSystem->ModFs);
    EXPECT_EQ(mod->Include->Owner, FileSystem);
    // Neither script is closed by the test. Deleting the file system has to do it, in an order
    // where no file outlives its Owner, although each include belongs to a different owner than
    // the script that opened it.
    delete FileSystem;
    FileSystem = nullptr;
}

TEST_F(Includes, BadDirectivesAreInputErrors)
{
    struct Case {
        const char* Main;
        const char* Description;
    } cases[] = {
        {"#include \"missing.ini\"", "Cannot find include file"},
        {"#include 12", "Not a string"},
        {"#include", "Unexpected end of file"},
        {"#include // nothing\r\n", "Unexpected end of file"},
        {"#include \"main.ini\"", "Include file \"main.ini\" is already being read"},
    };
    for (const Case& c : cases) {
        Write("main.ini", c.Main);
        DFile* file = Open("main.ini");
        ASSERT_NE(file, nullptr);
        char buffer[DFile::TOKEN_BUFFER];
        EXPECT_THROW(file->NextToken(buffer, false), BoxThrown) << c.Main;
        std::string got = LastDescription();
        // The message can name the file with its folder, so the full text cannot be compared for
        // the last row. Its first 14 characters end at the opening quote, just before the name,
        // and the part behind the folder is searched for separately.
        EXPECT_EQ(got.substr(0, 14), std::string(c.Description).substr(0, 14)) << c.Main;
        if (std::strstr(c.Description, "already") == nullptr)
            EXPECT_EQ(got, c.Description);
        else
            EXPECT_NE(got.find("main.ini\" is already being read"), std::string::npos) << got;
        CloseFile(file);
    }
}

TEST_F(Includes, CyclesAndDeepChainsAreRefused)
{
    // The file that closes the circle is not the one that contains the directive, so the check has
    // to look at the whole chain of open files. The report still names b.ini, where the directive
    // stands.
    Write("a.ini", "1 #include \"b.ini\"");
    Write("b.ini", "2 #include \"a.ini\"");
    DFile* file = Open("a.ini");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->ReadInt(false), 1);
    EXPECT_EQ(file->ReadInt(false), 2);
    EXPECT_THROW(file->ReadInt(false), BoxThrown);
    EXPECT_NE(LastDescription().find("a.ini\" is already being read"), std::string::npos) << LastBox.Text;
    EXPECT_NE(LastBox.Text.find("b.ini\nLine: 1"), std::string::npos) << LastBox.Text;
    CloseFile(file);

    // d0 includes d1 includes ... d30: sixteen levels are read, the
    // seventeenth is refused where it is named.
    for (int i = 0; i <= 30; ++i) {
        std::string name = "d" + std::to_string(i) + ".ini";
        Write(name.c_str(), std::to_string(i) + "\r\n#include \"d" + std::to_string(i + 1) + ".ini\"");
    }
    file = Open("d0.ini");
    ASSERT_NE(file, nullptr);
    for (int i = 0; i <= 16; ++i)
        EXPECT_EQ(file->ReadInt(false), i);
    EXPECT_THROW(file->ReadInt(false), BoxThrown);
    EXPECT_EQ(LastDescription(), "Include files nested deeper than 16 levels");
    EXPECT_NE(LastBox.Text.find("d16.ini\nLine: 2"), std::string::npos) << LastBox.Text;
    CloseFile(file);
}

TEST_F(Includes, AnIncludeLooksInTheArchiveOnlyFromAnArchiveMember)
{
    // The include of an archive member may come from the archive; that of a
    // loose file is looked up on disk only.
    ASSERT_TRUE(HsWriteFile(Folder + HsSep() + "orvik_00.dat",
                            HsArchive({{"scripts\\arc.ini", "a #include \"inc.ini\" b"},
                                       {"scripts\\inc.ini", "x"}})));
    ASSERT_TRUE(OsCreateFolder((Folder + HsSep() + "scripts").c_str()));
    Write("scripts" + std::string(1, HsSep()) + "loose.ini", "#include \"inc.ini\"");
    delete FileSystem;
    FileSystem = new DFileSystem;
    ASSERT_TRUE(FileSystem->Init((Folder + HsSep() + "orvik_00.dat").c_str(), "orvik"));
    DStrCopy(FileSystem->BaseFolder, sizeof FileSystem->BaseFolder, (Folder + HsSep()).c_str());

    // The member came from the archive, so OnDisk is false and its include may be looked up there
    // too.
    DFile* file = Open("scripts\\arc.ini");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->OnDisk);
    EXPECT_EQ(Tokens(file, false), (std::vector<Token>{{ID, "a"}, {ID, "x"}, {ID, "b"}}));
    CloseFile(file);

    // This script names the same include, which exists only in the archive. Because the script
    // itself came from disk, the lookup stays on disk and fails.
    file = Open("scripts\\loose.ini");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->OnDisk);
    char buffer[DFile::TOKEN_BUFFER];
    EXPECT_THROW(file->NextToken(buffer, false), BoxThrown);
    EXPECT_EQ(LastDescription(), "Cannot find include file");
    CloseFile(file);
}

// ---- the real report in a child process -------------------------------------------

HS_CHILD(inputerror)
{
    // argv[0]: log path.
    DStrCopy(LogFileName, sizeof LogFileName, argv[0]);
    LogEnabled = true;
    // The file is not closed because the process ends inside ReadInt. The string 'x' is no
    // integer, so the report appears and the exit code is 3; the return below is reached only if
    // no error was raised, and the parent would see that as 0.
    DFile* file = MakeScript("speed 1.5\r\nname = 'x'\r\n", "universe\\engine\\rendering.ini");
    char buffer[DFile::TOKEN_BUFFER];
    file->ReadIdentifier(buffer, "speed", false);
    file->ReadFloat(false);
    file->ReadIdentifier(buffer, "name", false);
    file->ExpectSymbol("=", false, false);
    file->ReadInt(false);
    return 0;
}

namespace {
// Shared by both platforms. The excerpt shows 'x' with its quotes, since it is taken from the
// source text and not from the token, which holds only the letter.
const std::string ChildReport = "File: universe\\engine\\rendering.ini\nLine: 2\n\nname = >>>'x'<<<"
                                "\n\nDescription: Not an integer";
}

#ifdef _WIN32
TEST(InputErrorChild, BoxLogAndExitCode)
{
    std::string log = HsScratchFolder("inputchild") + "\\child.log";
    // The test program starts itself again with the child's name and the log path, so the report
    // runs without a hook: a real box opens, and its caption and text are collected along with the
    // exit code.
    PilotResult r = PilotRun(PilotQuote(HsSelfPath()) + " --child inputerror " + PilotQuote(log));
    ASSERT_TRUE(r.Started);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 3u);
    ASSERT_EQ(r.Boxes.size(), 1u);
    EXPECT_EQ(r.Boxes[0].Caption, "ERROR");
    EXPECT_EQ(r.Boxes[0].Text, ChildReport + Quit);
    EXPECT_EQ(HsReadFile(log), HsTextBytes("\n***** INPUT ERROR\n" + ChildReport + "\n*****\n\n"));
}
#else
TEST(InputErrorChild, LogAndExitCode)
{
    std::string log = HsScratchFolder("inputchild") + "/child.log";
    char path[260];
    // The child takes its arguments as writable characters, hence the copy into a local array.
    DStrCopy(path, sizeof path, log.c_str());
    char* argv[] = {path, nullptr};
    // The child function runs in a process of its own, so its exit does not end the test program.
    // The pattern is matched against what that process writes to standard error, and the log file
    // it leaves behind is read here afterwards.
    EXPECT_EXIT(HsChild_inputerror(1, argv),
        ::testing::ExitedWithCode(3), "Description: Not an integer");
    EXPECT_EQ(HsReadFile(log), "\n***** INPUT ERROR\n" + ChildReport + "\n*****\n\n");
}
#endif
