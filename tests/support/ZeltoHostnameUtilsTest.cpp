#include <ostream>

#include <gtest/gtest.h>

#include "support/ZeltoHostnameUtils.h"

namespace zelto::test {
namespace {

struct Address {
  std::string_view rule;
  std::string_view typed;
  // "" where it is no address.
  std::string_view canonical;
  std::string_view friendly;
};

void PrintTo(const Address& address, std::ostream* stream) {
  *stream << address.rule << ": " << testing::PrintToString(address.typed);
}

using namespace std::string_view_literals;

constexpr Address kAddresses[] = {
    {"host", "files.example.com", "https://files.example.com", "files.example.com"},
    {"host", "Files.Example.COM", "https://Files.Example.COM", "Files.Example.COM"},
    {"host", "192.168.1.20", "https://192.168.1.20", "192.168.1.20"},
    {"host", "my_server", "https://my_server", "my_server"},

    {"blanks", " \t host \t", "https://host", "host"},
    {"blanks", "\u00a0host\u3000", "https://host", "host"},
    {"blanks", " \t", "", ""},
    {"blanks", "", "", ""},
    {"blanks", "host\n", "https://host%0A", "host\n"},
    {"blanks", "my host", "https://my%20host", "my host"},

    {"scheme", "https://host", "https://host", "host"},
    {"scheme", "http://host", "https://host", "host"},
    {"scheme", "FTP://host", "https://host", "host"},
    {"scheme", "f t p://host", "", ""},
    {"scheme", "://host", "", ""},
    {"scheme", "mailto:host", "", ""},

    {"port", "host:443", "https://host", "host"},
    {"port", "http://host:443/", "https://host", "host"},
    {"port", "host:8443", "https://host:8443", "host:8443"},
    {"port", "http://host:80", "https://host:80", "host:80"},
    {"port", "host:", "https://host", "host"},
    {"port", "host:0", "https://host:0", "host:0"},
    {"port", "host:000443", "https://host", "host"},
    {"port", "host:08443", "https://host:8443", "host:8443"},
    {"port", "host:99999", "https://host:99999", "host:99999"},
    {"port", "host:99999999999999999999", "", ""},
    {"port", "host:-1", "", ""},
    {"port", "host:https", "", ""},

    {"dropped", "host/path/to?q=1", "https://host", "host"},
    {"dropped", "https://host:8443/a/b?c#d", "https://host:8443", "host:8443"},
    {"dropped", "host?q", "https://host", "host"},
    {"dropped", "user@host", "https://host", "host"},
    {"dropped", "https://user:secret@host:8443/", "https://host:8443", "host:8443"},
    {"dropped", "a@b@host", "", ""},
    // No prefix is added for what has one further on, and there is then no host.
    {"dropped", "host/?to=http://other", "", ""},

    {"no host", "https://", "", ""},
    {"no host", "https://:8443", "", ""},
    {"no host", ":8443", "", ""},
    {"no host", "/path", "", ""},
    {"no host", "//host", "", ""},
    {"no host", "https:///path", "", ""},
    {"no host", "user@", "", ""},
    {"no host", "?q", "", ""},

    {"IPv6", "[::1]", "", ""},
    {"IPv6", "https://[2001:db8::1]:8443/", "", ""},
    {"IPv6", "2001:db8::1", "", ""},

    {"encoding", "müller.example:8443", "https://m%C3%BCller.example:8443", "müller.example:8443"},
    {"encoding", "例え.テスト", "https://%E4%BE%8B%E3%81%88.%E3%83%86%E3%82%B9%E3%83%88", "例え.テスト"},
    {"encoding", "xn--mller-kva.example", "https://xn--mller-kva.example", "xn--mller-kva.example"},
    {"encoding", "a%20b", "https://a%2520b", "a%20b"},
    {"encoding", "host#part", "https://host%23part", "host#part"},
    {"encoding", "a!$&'()*+,;=b", "https://a!$&'()*+,;=b", "a!$&'()*+,;=b"},
    {"encoding", "\xff", "", ""},
    {"encoding", "host\xc3", "", ""},
    {"encoding", "a\0b"sv, "https://a%00b", "a\0b"sv},
};

class ServerAddressTest : public testing::TestWithParam<Address> {};

TEST_P(ServerAddressTest, IsMadeCanonicalAndFriendly) {
  const auto& [rule, typed, canonical, friendly] = GetParam();
  const auto url = ZeltoHostnameUtils::validServerURLFromString(typed);
  EXPECT_EQ(canonical, ZeltoHostnameUtils::sanitiseServerAddress(typed).value_or(""));
  EXPECT_EQ(canonical, url ? url->absoluteString() : "");
  EXPECT_EQ(!canonical.empty(), ZeltoHostnameUtils::isValidServerAddress(typed));
  EXPECT_EQ(friendly, ZeltoHostnameUtils::userFriendlyServerAddress(typed));
}

INSTANTIATE_TEST_SUITE_P(Rules, ServerAddressTest, testing::ValuesIn(kAddresses),
                         [](const testing::TestParamInfo<Address>& address) {
                           std::string name;
                           for (const char c : address.param.rule) {
                             if (c != ' ') name += c;
                           }
                           return name + std::to_string(address.index);
                         });

TEST(ZeltoHostnameUtilsTest, VeryLongTextsAreNoAddresses) {
  EXPECT_FALSE(ZeltoHostnameUtils::isValidServerAddress(std::string(1'000'000, 'a')));
  EXPECT_FALSE(ZeltoHostnameUtils::isValidServerAddress("host" + std::string(1'000'000, '/')));
  EXPECT_TRUE(ZeltoHostnameUtils::isValidServerAddress(std::string(1'000'000, ' ') + "host"));
  EXPECT_TRUE(ZeltoHostnameUtils::isValidServerAddress("host/" + std::string(60'000, '/')));
}

}  // namespace
}  // namespace zelto::test
