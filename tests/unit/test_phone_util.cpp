// Phone number normalisation and dialling through tel: links.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/phone_util.h"

TEST(NormalizePhone, Examples) {
  struct Row {
    std::optional<std::string> raw;
    std::optional<std::string> want;
  };
  // Seven digits is the shortest number accepted. A leading "00" becomes "+" before the count, so
  // "0012 345 678 901" ends as eleven digits, but "+0012345678" keeps its zeros because the plus
  // is already there. Leading pluses stay as typed, while one between digits is dropped. The
  // literal with \xFF is split in two because a hex escape would otherwise swallow the digits
  // after it.
  const std::vector<Row> rows = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"call us", std::nullopt},
      {"123456", std::nullopt},
      {"1234567", "+1234567"},
      {"  1234567\t", "+1234567"},
      {"+12 (345) 678-901", "+12345678901"},
      {"0012 345 678 901", "+12345678901"},
      {"012-345-6789", "+0123456789"},
      {"++1234567", "++1234567"},
      {"+0012345678", "+0012345678"},
      {"12+34 567 89", "+123456789"},
      {"800 83586", "+80083586"},
      {"tel: +971.4.555.0100 ext", "+97145550100"},
      {"00123456", std::nullopt},  // "+123456": six digits once the 00 is gone
      {"+", std::nullopt},
      // Arabic-Indic and Devanagari digits are decimal digits: they stay and count.
      {"٠٥٠ ١٢٣ ٤٥٦٧", "+٠٥٠١٢٣٤٥٦٧"},
      {"+٩٧١ ٥٠ ١٢٣", "+٩٧١٥٠١٢٣"},
      {"١٢٣٤٥٦", std::nullopt},
      {"१२३४५६७", "+१२३४५६७"},
      {"٠٠١٢٣٤٥٦٧", "+٠٠١٢٣٤٥٦٧"},  // only ASCII "00" is an international prefix
      {"½ 123456", std::nullopt},     // a vulgar fraction is a number but not a decimal digit
      {"12\xFF" "34567", "+1234567"},  // ill-formed bytes are not digits
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.raw.value_or("<absent>"));
    EXPECT_EQ(phone_util::normalize_phone(row.raw), row.want);
  }
}

namespace {

// Stands in for the desktop: it logs every call and can be told to refuse or throw, so each
// fallback path can be forced.
struct Recorder {
  std::vector<std::string> shell, browser;
  std::vector<std::pair<std::string, std::string>> warnings, errors;
  enum class Shell { ok, refuses, throws } shell_mode = Shell::ok;
  bool browser_throws = false;

  // The lambdas capture this, so the Recorder must stay alive and in place for as long as the
  // returned services are used.
  phone_util::DialServices services() {
    phone_util::DialServices s;
    s.open_url = [this](const std::string& url) {
      // Logged before the throw, so a failed attempt still shows up in the list.
      shell.push_back(url);
      if (shell_mode == Shell::throws) throw std::runtime_error("no handler");
      return shell_mode == Shell::ok;
    };
    s.open_in_browser = [this](const std::string& url) {
      browser.push_back(url);
      if (browser_throws) throw std::runtime_error("no browser found");
    };
    s.show_warning = [this](const std::string& t, const std::string& x) { warnings.emplace_back(t, x); };
    s.show_error = [this](const std::string& t, const std::string& x) { errors.emplace_back(t, x); };
    return s;
  }
};

using Msg = std::pair<std::string, std::string>;

}  // namespace

// The inputs are absent, empty, without digits, and one digit short of the minimum; all four must
// stop before either launcher is called.
TEST(DialPhone, NoUsableNumberWarnsAndDialsNothing) {
  for (const std::optional<std::string>& n : {std::optional<std::string>{}, std::optional<std::string>{""},
                                              std::optional<std::string>{"support"}, std::optional<std::string>{"123456"}}) {
    Recorder r;
    EXPECT_FALSE(phone_util::dial_phone(n, "Call Sales / Support", r.services()));
    EXPECT_EQ(r.warnings, (std::vector<Msg>{{"Call Sales / Support", "No valid phone number available."}}));
    EXPECT_TRUE(r.shell.empty());
    EXPECT_TRUE(r.browser.empty());
  }
  // The overload without a title is checked through the first field of the recorded warning.
  Recorder r;
  EXPECT_FALSE(phone_util::dial_phone(std::nullopt, r.services()));
  EXPECT_EQ(r.warnings.at(0).first, "Call") << "the default title";
}

TEST(DialPhone, TelHandlerThenBrowserFallback) {
  {
    Recorder r;
    EXPECT_TRUE(phone_util::dial_phone("800 83586", "Call Sales / Support", r.services()));
    EXPECT_EQ(r.shell, std::vector<std::string>{"tel:+80083586"});
    EXPECT_TRUE(r.browser.empty());
    EXPECT_TRUE(r.warnings.empty() && r.errors.empty());
  }
  // A false return and an exception from the opener must lead to the same result: the same link
  // goes to the browser and the call counts as started.
  for (auto mode : {Recorder::Shell::refuses, Recorder::Shell::throws}) {
    Recorder r;
    r.shell_mode = mode;
    EXPECT_TRUE(phone_util::dial_phone("+971 4 555 0100", "Call", r.services()));
    EXPECT_EQ(r.browser, std::vector<std::string>{"tel:+97145550100"});
    EXPECT_TRUE(r.warnings.empty() && r.errors.empty()) << "the fallback is silent";
  }
  {
    // With both launchers failing, the exception's text is put on a second line below the fixed
    // message, and the result is false.
    Recorder r;
    r.shell_mode = Recorder::Shell::refuses;
    r.browser_throws = true;
    EXPECT_FALSE(phone_util::dial_phone("+971 4 555 0100", "Call Sales / Support", r.services()));
    EXPECT_EQ(r.errors, (std::vector<Msg>{{"Call Sales / Support", "Could not start call.\nno browser found"}}));
  }
  {
    // Without a separate browser launcher the opener is asked again, and its answer does not matter.
    Recorder r;
    r.shell_mode = Recorder::Shell::refuses;
    auto s = r.services();
    s.open_in_browser = nullptr;
    // The opener refuses both times, yet the result is true, since the second attempt counts as
    // started unless it throws.
    EXPECT_TRUE(phone_util::dial_phone("1234567", "Call", s));
    EXPECT_EQ(r.shell, (std::vector<std::string>{"tel:+1234567", "tel:+1234567"}));
  }
}

namespace {

// Refuses by default, which pushes dialling into its fallback without further set-up.
struct FakeOpener {
  std::vector<std::string> opened;
  bool result = false;
  bool open_url(const std::string& url) {
    opened.push_back(url);
    return result;
  }
};

struct FakeWidget {};

// Folds kind, title, text and the presence of a parent into one string, so a single comparison
// checks them all.
struct FakeDialogs {
  std::vector<std::string> shown;
  void warning(FakeWidget* p, const std::string& t, const std::string& x) { shown.push_back("warning|" + t + "|" + x + (p ? "|parent" : "")); }
  void error(FakeWidget* p, const std::string& t, const std::string& x) { shown.push_back("error|" + t + "|" + x + (p ? "|parent" : "")); }
};

}  // namespace

TEST(DialPhone, ServicesFromTheUiObjects) {
  auto opener = std::make_shared<FakeOpener>();
  auto dialogs = std::make_shared<FakeDialogs>();
  FakeWidget window;
  auto services = phone_util::dial_services(opener, dialogs, &window);

  EXPECT_TRUE(phone_util::dial_phone("1234567", "Call Sales / Support", services))
      << "a refused tel: link still goes to the browser launcher";
  // The link appears twice because the opener serves as both first attempt and fallback here.
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"tel:+1234567", "tel:+1234567"}));
  EXPECT_FALSE(phone_util::dial_phone("12", "Call Sales / Support", services));
  EXPECT_EQ(dialogs->shown,
            std::vector<std::string>{"warning|Call Sales / Support|No valid phone number available.|parent"});
}
