#include "commands/dispatch_command.h"

#include <cstdint>
#include <limits>
#include <span>
#include <variant>

#include "commands/base64.h"
#include "commands/utf8_text.h"

namespace kestrova {

namespace {

// These are the texts the page has always received; its callers match on none of them, but
// they stay as they are.
constexpr char ENCRYPT_FAILED[] = "DPAPI encrypt failed";
constexpr char DECRYPT_FAILED[] = "DPAPI decrypt failed";

// The sealed blob records its length as a 32-bit count, so nothing longer is ever sealed.
constexpr std::size_t MAX_BLOB_INPUT = std::numeric_limits<std::uint32_t>::max();

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void open_devtools(const webapp::CommandInvocation& invocation) {
  // Posted to the loop; when the application is already on its way out there is nobody to
  // show the tools to, and nothing to tell the page.
  (void)invocation.window.show_developer_tools();
  invocation.responder.resolve(nullptr);
}

void encrypt_secret(const webapp::CommandInvocation& invocation, SecretProtection& protection) {
  auto plaintext = invocation.string_argument("plaintext");
  if (!plaintext) return;
  std::optional<std::vector<std::uint8_t>> blob;
  if (plaintext->size() <= MAX_BLOB_INPUT) blob = protection.protect(bytes_of(*plaintext));
  wipe_secret(*plaintext);
  if (!blob) {
    invocation.responder.reject(ENCRYPT_FAILED);
    return;
  }
  invocation.responder.resolve(base64_encode(*blob));
}

void decrypt_secret(const webapp::CommandInvocation& invocation, SecretProtection& protection) {
  const auto ciphertext = invocation.string_argument("ciphertext");
  if (!ciphertext) return;
  auto decoded = base64_decode(*ciphertext);
  if (const auto* error = std::get_if<Base64Error>(&decoded)) {
    invocation.responder.reject(error->text());
    return;
  }
  const auto& blob = std::get<std::vector<std::uint8_t>>(decoded);
  std::optional<std::vector<std::uint8_t>> plain;
  if (blob.size() <= MAX_BLOB_INPUT) plain = protection.unprotect(blob);
  if (!plain) {
    invocation.responder.reject(DECRYPT_FAILED);
    return;
  }
  std::string text = utf8_lossy(*plain);
  wipe_secret(*plain);
  invocation.responder.resolve(text);
  wipe_secret(text);
}

}  // namespace

bool dispatch_command_with(webapp::CommandInvocation invocation, SecretProtection& protection) {
  const std::string& name = invocation.command;
  if (name == "open_devtools") {
    open_devtools(invocation);
  } else if (name == "encrypt_secret") {
    encrypt_secret(invocation, protection);
  } else if (name == "decrypt_secret") {
    decrypt_secret(invocation, protection);
  } else {
    return false;
  }
  return true;
}

bool dispatch_command(webapp::CommandInvocation invocation, const std::string& identifier) {
  return dispatch_command_with(std::move(invocation), default_secret_protection(identifier));
}

}  // namespace kestrova
