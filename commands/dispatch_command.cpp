#include "commands/dispatch_command.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <system_error>
#include <thread>

#include "commands/base64.h"
#include "src/base/utf8_text.h"

namespace kestrova {

namespace {

using platform::SecretProtection;
using platform::wipe_secret;

// The rejections of the two secret commands, the same texts on every system; the page shows
// them and matches on neither.
constexpr char ENCRYPT_FAILED[] = "DPAPI encrypt failed";
constexpr char DECRYPT_FAILED[] = "DPAPI decrypt failed";

// Windows' protection call takes a 32-bit length. Every system keeps to it, so a secret that one
// system seals or opens is one that every system would.
constexpr std::size_t MAX_BLOB_INPUT = std::numeric_limits<std::uint32_t>::max();

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void open_devtools(const framework::CommandInvocation& invocation) {
  // Posted to the loop; when the application is already on its way out there is nobody to
  // show the tools to, and nothing to tell the page.
  (void)invocation.window.show_developer_tools();
  invocation.responder.resolve(nullptr);
}

// Sealing and opening may wait on the Secret Service (an unlock prompt, or a service that never
// answers), so that work runs on a thread of its own and answers the call when it is done; the
// main loop goes on drawing and answering other calls meanwhile. A thread that cannot be started
// fails the call as the work itself would have.
void off_the_main_thread(const framework::Responder& responder, std::function<void()> work,
                         const char* failure) {
  responder.answer_later();
  auto shared_work = std::make_shared<std::function<void()>>(std::move(work));
  try {
    std::thread([shared_work, responder, failure] {
      try {
        (*shared_work)();
      } catch (...) {
      }
      shared_work->operator=(nullptr);  // the captured secret goes before the answer is checked
      responder.reject(failure);        // dropped when the work has answered
    }).detach();
  } catch (const std::system_error&) {
    responder.reject(failure);
  }
}

// Owns a copy of a secret and wipes it when it goes, on whichever path that is.
struct WipedText {
  std::string text;
  explicit WipedText(std::string value) : text(std::move(value)) {}
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  ~WipedText() { wipe_secret(text); }
};

void encrypt_secret(const framework::CommandInvocation& invocation, SecretProtection& protection) {
  auto plaintext = invocation.string_argument("plaintext");
  if (!plaintext) return;
  auto secret = std::make_shared<WipedText>(*plaintext);
  wipe_secret(*plaintext);
  const framework::Responder responder = invocation.responder;
  off_the_main_thread(
      responder,
      [secret, responder, &protection] {
        std::optional<std::vector<std::uint8_t>> blob;
        if (secret->text.size() <= MAX_BLOB_INPUT)
          blob = protection.protect(bytes_of(secret->text));
        if (blob) responder.resolve(base64_encode(*blob));
      },
      ENCRYPT_FAILED);
}

void decrypt_secret(const framework::CommandInvocation& invocation, SecretProtection& protection) {
  const auto ciphertext = invocation.string_argument("ciphertext");
  if (!ciphertext) return;
  auto decoded = base64_decode(*ciphertext);
  if (!decoded) {
    invocation.responder.reject(decoded.error().text());
    return;
  }
  auto blob = std::make_shared<std::vector<std::uint8_t>>(std::move(*decoded));
  const framework::Responder responder = invocation.responder;
  off_the_main_thread(
      responder,
      [blob, responder, &protection] {
        std::optional<std::vector<std::uint8_t>> plain;
        if (blob->size() <= MAX_BLOB_INPUT) plain = protection.unprotect(*blob);
        if (!plain) return;
        std::string text = base::utf8_lossy(*plain);
        wipe_secret(*plain);
        responder.resolve(text);
        wipe_secret(text);
      },
      DECRYPT_FAILED);
}

}  // namespace

bool dispatch_command_with(const framework::CommandInvocation& invocation,
                           SecretProtection& protection) {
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

bool dispatch_command(const framework::CommandInvocation& invocation,
                      const std::string& identifier) {
  return dispatch_command_with(invocation, platform::default_secret_protection(identifier));
}

}  // namespace kestrova
