// The checks on where a request may go, and the library's own random numbers.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "lib/analytics/analytics.h"

namespace analytics {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// The host of an http:// or https:// URL ("" for any other), without port or
// user; an IPv6 host keeps its brackets.
std::string_view HostOf(std::string_view url) {
    size_t start;
    if (StartsWithNoCase(url, "http://")) start = 7;
    else if (StartsWithNoCase(url, "https://")) start = 8;
    else return {};
    std::string_view rest = url.substr(start);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

std::mutex g_randomLock;
std::mt19937_64 g_random;
bool g_seeded = false;

}  // namespace

bool IsPlainHttp(std::string_view url) { return StartsWithNoCase(url, "http://"); }

bool IsLoopbackUrl(std::string_view url) {
    const std::string_view host = HostOf(url);
    if (host.empty()) return false;
    if (host == "[::1]") return true;
    std::string lower(host);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost" || lower == "localhost.") return true;
    // 127.a.b.c, four decimal numbers of at most 255.
    int parts = 0;
    const char* p = lower.c_str();
    int first = -1;
    while (*p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (n > 255 || end - p > 3) return false;
        if (parts == 0) first = int(n);
        ++parts;
        p = end;
        if (*p == '.') {
            ++p;
            if (!*p) return false;
        } else if (*p) {
            return false;
        }
    }
    return parts == 4 && first == 127;
}

bool DeliveryAllowed(std::string_view url) {
    const char* value = std::getenv(kDeliverySwitch);
    if (value && std::strcmp(value, "off") == 0) return false;
    if (IsLoopbackUrl(url)) return true;
    return value && std::strcmp(value, "on") == 0 && StartsWithNoCase(url, "https://");
}

int64_t DrawIdNumber() {
    std::lock_guard<std::mutex> lock(g_randomLock);
    if (!g_seeded) {
        std::random_device device;
        g_random.seed((uint64_t(device()) << 32) ^ device());
        g_seeded = true;
    }
    return int64_t(g_random() % 100000000);
}

}  // namespace analytics
