// The pieces an operator traces a flood with: the keyed address hash and its key file, the times
// and escaped names the list shows, and the command lines of list and remove.
#include "server/address_hash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "server/server_options.h"
#include "server/submission.h"
#include "server/utc_time.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::server {
namespace {

using test_support::TempFolder;

TEST(AddressHash, IsHmacSha256CutToSixteenBytes) {
  // RFC 4231, test case 2.
  EXPECT_EQ(AddressHasher("Jefe").hash("what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c7");
  const AddressHasher hasher(std::string(kAddressKeyBytes, '\x11'));
  EXPECT_TRUE(is_address_hash(hasher.hash("2001:db8:1:2::")));
  EXPECT_NE(hasher.hash("192.0.2.1"), hasher.hash("192.0.2.2"));
  EXPECT_NE(hasher.hash("192.0.2.1"), AddressHasher(std::string(32, '\x12')).hash("192.0.2.1"));
}

TEST(AddressHash, KeyFileIsMadeOnceAndKeptPrivate) {
  TempFolder dir;
  const std::string path = dir.file("lb.db.address-key");
  const std::string first = load_address_key(path).hash("192.0.2.1");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // The same key on the next start, so that hashes stay comparable across restarts.
  EXPECT_EQ(load_address_key(path).hash("192.0.2.1"), first);
  EXPECT_EQ(std::filesystem::file_size(path), 2 * kAddressKeyBytes + 1);
}

TEST(AddressHash, BadKeyFilesAreRefusedWithoutShowingTheKey) {
  const std::string good(2 * kAddressKeyBytes, 'a');
  struct Case {
    const char* what;
    std::string content;
    unsigned mode;
    const char* problem;
  };
  const Case cases[] = {
      {"short", good.substr(1), 0600, "hexadecimal digits"},
      {"long", good + "ab", 0600, "hexadecimal digits"},
      {"not hexadecimal", good.substr(2) + "zz", 0600, "hexadecimal digits"},
      {"two lines", good + "\n\n", 0600, "hexadecimal digits"},
      {"readable by the group", good, 0640, "chmod 600"},
      {"writable by others", good, 0602, "chmod 600"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.file("key");
    std::ofstream(path) << c.content;
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    try {
      load_address_key(path);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
      EXPECT_NE(message.find(c.problem), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(message.find("aaaa"), std::string::npos) << c.what << ": " << message;
    }
  }
  TempFolder dir;
  EXPECT_THROW(load_address_key(dir.file("missing-folder/key")), std::runtime_error);
  EXPECT_THROW(load_address_key(dir.path().string()), std::runtime_error);  // a folder
}

TEST(UtcTime, ReadsBackWhatItWritesAndNothingElse) {
  EXPECT_EQ(utc_time_text(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_time_text(1797000000), "2026-12-11T14:40:00Z");
  for (const int64_t seconds : {int64_t{0}, int64_t{951782400}, int64_t{1797000000}}) {
    EXPECT_EQ(parse_utc_time(utc_time_text(seconds)), seconds);
  }
  EXPECT_EQ(parse_utc_time("2000-02-29T00:00:00Z"), 951782400);
  for (const char* bad : {"", "2026-12-11", "2026-12-11T16:00:00", "2026-12-11 16:00:00Z",
                          "2026-12-11T16:00:00+00:00", "2026-12-11T16:00:00Zx",
                          "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z", "2026-02-30T00:00:00Z",
                          "2026-12-11T24:00:00Z", "2026-12-11T16:60:00Z", "2026-12-11T16:00:60Z",
                          "2026-1a-11T16:00:00Z", "+026-12-11T16:00:00Z"}) {
    EXPECT_EQ(parse_utc_time(bad), std::nullopt) << bad;
  }
}

TEST(ShownName, MakesInvisibleAndLookAlikeCharactersVisible) {
  const std::pair<std::string, std::string> cases[] = {
      {"Ryzen 9 7950X", "\"Ryzen 9 7950X\""},
      {"Caf\xC3\xA9 \xE2\x84\xA2", "\"Caf\xC3\xA9 \xE2\x84\xA2\""},  // printable: as it is
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"Ryzen\xE2\x80\x8B 9", "\"Ryzen\\u{200B} 9\""},  // zero-width space
      {"\xE2\x80\xAE"
       "9 nezyR",
       "\"\\u{202E}9 nezyR\""},                     // right-to-left override
      {"\xEF\xBB\xBFRyzen", "\"\\u{FEFF}Ryzen\""},  // byte-order mark
      {"Ryzen\xC2\xA0"
       "9",
       "\"Ryzen\\u{00A0}9\""},  // no-break space
      {"tab\there", "\"tab\\u{0009}here\""},
      {"bad\xFF\xC3", "\"bad\\xFF\\xC3\""},
      // Stored before they were refused: a combining grapheme joiner, a variation selector, and
      // a Hangul filler (which reads as a space).
      {"Ryzen\u034F\uFE0F 7\u3164", "\"Ryzen\\u{034F}\\u{FE0F} 7\\u{3164}\""},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(shown_name(name), shown) << shown;
}

TEST(OperatorCommandLine, ListAndRemoveByAddress) {
  const std::string hash(kAddressHashDigits, 'c');
  const Command removal = parse_command_line(
      {"remove", "--db", "x.db", "--address-hash", hash, "--since", "2026-12-11T14:40:00Z"});
  EXPECT_EQ(removal.kind, Command::Kind::kRemove);
  EXPECT_EQ(removal.remove.address_hash, hash);
  EXPECT_EQ(removal.remove.since, 1797000000);
  const Command listing = parse_command_line({"list", "--address-hash", hash, "--limit", "0"});
  EXPECT_EQ(listing.kind, Command::Kind::kList);
  EXPECT_EQ(listing.list.query.address_hash, hash);
  EXPECT_EQ(listing.list.query.limit, 0);
  EXPECT_EQ(parse_command_line({"list"}).list.query.limit, 100);
  EXPECT_EQ(parse_command_line({"list", "--cpu", "Ryzen 7"}).list.query.cpu_name, "Ryzen 7");
  EXPECT_EQ(parse_command_line({"--db", "x.db"}).serve.address_key_file, "x.db.address-key");

  const std::vector<std::vector<std::string>> refused = {
      {"remove", "--address-hash", hash},
      {"remove", "--since", "2026-12-11T16:00:00Z"},
      {"remove", "--address-hash", hash, "--since", "yesterday"},
      {"remove", "--address-hash", "C" + hash.substr(1), "--since", "2026-12-11T16:00:00Z"},
      {"remove", "--address-hash", hash + "c", "--since", "2026-12-11T16:00:00Z"},
      {"remove", "--cpu", "X", "--address-hash", hash, "--since", "2026-12-11T16:00:00Z"},
      {"remove", "--type", "multi", "--address-hash", hash, "--since", "2026-12-11T16:00:00Z"},
      {"list", "--since", "2026-12-11"},
      {"list", "--limit", "-1"},
      {"list", "--cpu", ""},
      {"--db", "postgresql://lb@localhost/lb"},
      {"--address-key", ""},
  };
  for (const auto& args : refused) {
    EXPECT_THROW(parse_command_line(args), UsageError) << args[0] << " " << args[1];
  }
}

}  // namespace
}  // namespace tarnwick::server
