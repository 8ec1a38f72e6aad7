/*
 * Hashes a file with Nettle without holding it whole in memory: one shared template reads it block
 * by block and feeds the SHA-2 variant that the caller names. The two public functions choose the
 * algorithm and turn the raw digest into text. A failed open or read gives nothing, so the digest
 * of a half-read file never gets out.
 */
#include "catalogue/sources/content_hash.h"

#include <fcntl.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include "common/files.h"
#include "common/percent_encoding.h"
#include "common/unique_fd.h"

namespace zandrel::catalogue::sources {
namespace {

// The result is size raw bytes, not text; size must be the digest length of the algorithm that the
// three functions belong to.
template <typename Context, typename Init, typename Update, typename Digest>
std::optional<std::string> digestOfFile(const std::string& path, Init init, Update update,
                                        Digest digest, std::size_t size) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    Context context;
    init(&context);
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        const ssize_t got =
            files::retryOnInterrupt([&] { return read(fd.get(), buffer.data(), buffer.size()); });
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        // Just the bytes of this read are hashed, as a short read leaves old data in the rest of
        // the buffer.
        update(&context, static_cast<std::size_t>(got),
               reinterpret_cast<const std::uint8_t*>(buffer.data()));
    }
    std::string result(size, '\0');
    digest(&context, size, reinterpret_cast<std::uint8_t*>(result.data()));
    return result;
}

}  // namespace

std::optional<std::string> sha256HexOfFile(const std::string& path) {
    const auto digest = digestOfFile<sha256_ctx>(path, sha256_init, sha256_update, sha256_digest,
                                                 SHA256_DIGEST_SIZE);
    return digest ? std::optional(hexText(*digest)) : std::nullopt;
}

std::optional<std::string> sha512Base64OfFile(const std::string& path) {
    const auto digest = digestOfFile<sha512_ctx>(path, sha512_init, sha512_update, sha512_digest,
                                                 SHA512_DIGEST_SIZE);
    if (!digest) {
        return std::nullopt;
    }
    // The raw length counts the padding but no terminating zero: 64 digest bytes become 88
    // characters, the last two of them "=".
    std::string encoded(BASE64_ENCODE_RAW_LENGTH(digest->size()), '\0');
    base64_encode_raw(reinterpret_cast<char*>(encoded.data()), digest->size(),
                      reinterpret_cast<const std::uint8_t*>(digest->data()));
    return encoded;
}

}  // namespace zandrel::catalogue::sources
