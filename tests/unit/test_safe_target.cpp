// The one check for addresses and paths from messages: what is a web address, what names another
// machine, what may load by itself, and how hidden characters are written out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/safe_target.h"

namespace {

using safe_target::Kind;
using safe_target::Use;

TEST(SafeTarget, WebAddresses) {
  struct Row {
    const char* url;
    const char* origin;  // empty: not a web address
    const char* host;
  };
  const Row rows[] = {
      {"https://velto.example/a.png", "https://velto.example", "velto.example"},
      {"HTTP://Velto.Example:80/a", "http://velto.example", "velto.example"},
      {"http://127.0.0.1:8765/x?y#z", "http://127.0.0.1:8765", "127.0.0.1"},
      {"https://bank.example.com@evil.example/login", "https://evil.example", "evil.example"},
      {"https://[::1]:8443/a", "https://[::1]:8443", "[::1]"},
      {"https://", "", ""},
      {"https://:443/a", "", ""},
      {"https://host:99999/a", "", ""},
      {"https://host\\share/a", "", ""},
      {"https://host/a b", "", ""},
      {"https://ho%73t/a", "", ""},
      {"ftp://velto.example/a", "", ""},
      {"javascript:alert(1)", "", ""},
      {"//velto.example/a", "", ""},
  };
  for (const Row& r : rows) {
    const auto web = safe_target::parse_web_url(r.url);
    // A rejected address is turned into an empty string, so it matches the rows whose origin is
    // empty.
    EXPECT_EQ(web ? web->origin() : std::string(), r.origin) << r.url;
    if (web) {
      EXPECT_EQ(web->host, r.host) << r.url;
    }
  }
}

// Every spelling that Windows reads as a share (UNC) path is one; Fetch never takes a path at all.
TEST(SafeTarget, SharesAndLocalPathsNeverLoadByThemselves) {
  // Backslashes, slashes and mixtures of the two are tried, along with the device prefixes; a
  // share is refused even when the user asks to open it.
  for (const char* path :
       {"\\\\host\\share\\a.png", "//host/share/a.png", "/\\host\\share\\a.png",
        "\\/host/share/a.png", "\\\\?\\UNC\\host\\share\\a.png", "\\\\.\\pipe\\x"}) {
    EXPECT_TRUE(safe_target::is_network_path(path)) << path;
    EXPECT_EQ(safe_target::check(path, Use::Fetch).kind, Kind::Refused) << path;
    EXPECT_EQ(safe_target::check(path, Use::Open).kind, Kind::Refused) << path;
  }
  for (const char* url :
       {"file://host/share/a.png", "file:////host/share/a.png", "file:%2F%2Fhost/share/a.png"})
    EXPECT_EQ(safe_target::check(url, Use::Open).kind, Kind::Refused) << url;
  // One leading slash is an ordinary local path; it takes two to name another machine.
  EXPECT_FALSE(safe_target::is_network_path("/home/a.png"));

  // A real file is needed, because std::filesystem::canonical throws when the path does not exist.
  const auto dir = std::filesystem::temp_directory_path() / "velto_safe_target_test";
  std::filesystem::create_directories(dir);
  const auto picture = dir / "shot.png";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // checks below.
  std::ofstream(picture) << "png";
  // The same existing file is refused for Fetch and accepted for Open, so the use decides and not
  // the path.
  EXPECT_EQ(safe_target::check(picture.string(), Use::Fetch).kind, Kind::Refused);
  const auto opened = safe_target::check(picture.string(), Use::Open);
  EXPECT_EQ(opened.kind, Kind::LocalFile);
  // The path handed back is the resolved one, which differs from the input if the temporary folder
  // is reached through a symbolic link.
  EXPECT_EQ(opened.path, std::filesystem::canonical(picture).string());
  // A stream name after the file's own, and hidden characters in a path, are refused.
  EXPECT_EQ(safe_target::check(picture.string() + ":evil.exe", Use::Open).kind, Kind::Refused);
  std::filesystem::remove_all(dir);
}

// The last extension decides, in any letter case: "A.JPG" passes and "a.png.lnk" does not. A bare
// ".png" has no name before the dot, and the trailing blank in "a.txt " makes it another
// extension.
TEST(SafeTarget, HarmlessKinds) {
  for (const char* name :
       {"a.png", "A.JPG", "b.jpeg", "c.gif", "d.webp", "e.bmp", "f.pdf", "g.txt"})
    EXPECT_TRUE(safe_target::is_harmless_file_name(name)) << name;
  for (const char* name :
       {"a.exe", "a.html", "a.svg", "a.iso", "a.docm", "a.png.lnk", ".png", "png", "a.txt "})
    EXPECT_FALSE(safe_target::is_harmless_file_name(name)) << name;
}

// Hidden code points become <U+XXXX> and an ill-formed byte becomes <0xFF>, while visible letters
// outside ASCII stay as they are.
TEST(SafeTarget, HiddenCharactersAreWrittenOut) {
  struct Row {
    const char* text;
    const char* shown;
  };
  const Row rows[] = {
      {"invoice\u202Egpj.exe", "invoice<U+202E>gpj.exe"},
      {"a\u200Bb\u200Dc\uFEFF", "a<U+200B>b<U+200D>c<U+FEFF>"},
      {"a\u2066b\u2069\u061C", "a<U+2066>b<U+2069><U+061C>"},
      {"line\r\nnext\u0085\u2028", "line<U+000D><U+000A>next<U+0085><U+2028>"},
      {"bad \xFF byte", "bad <0xFF> byte"},
      {"Ωünïcode — fine", "Ωünïcode — fine"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(safe_target::escape_hidden(r.text), r.shown);
    // Ties the two functions together: text counts as having hidden characters exactly when
    // escaping changes it.
    EXPECT_EQ(safe_target::has_hidden_characters(r.text), std::string(r.text) != r.shown)
        << r.shown;
  }
}

TEST(SafeTarget, PreviewsLoadByThemselvesFromTheServerAndNamedHosts) {
  const auto hosts =
      safe_target::parse_host_list(" CDN.example, https://files.example:8443/ ;img.example");
  // Commas and semicolons both separate entries. Blanks, the scheme and the closing slash are
  // stripped and letters lowered, but a port is kept.
  EXPECT_EQ(hosts, (std::vector<std::string>{"cdn.example", "files.example:8443", "img.example"}));
  struct Row {
    const char* url;
    bool by_itself;
  };
  const Row rows[] = {
      {"https://support.velto.example/files/a.png", true},
      {"https://SUPPORT.velto.example:443/a.png", true},
      {"http://support.velto.example/a.png", false},  // another scheme is another origin
      {"https://support.velto.example:8443/a.png", false},
      {"https://support.velto.example.evil.example/a.png", false},
      {"https://cdn.example/a.png", true},
      {"http://cdn.example:8080/a.png", true},
      {"https://files.example:8443/a.png", true},
      {"https://files.example/a.png", false},
      {"https://other.example/a.png", false},
      {"/home/a.png", false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(
        safe_target::preview_loads_by_itself(r.url, "https://support.velto.example/api", hosts),
        r.by_itself)
        << r.url;
}

}  // namespace
