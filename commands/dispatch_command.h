// The host commands that the page calls: open_devtools, encrypt_secret and decrypt_secret.
#pragma once

#include <string>

#include "src/framework/framework.h"
#include "src/platform/secret_protection.h"

namespace kestrova {

// The application's command handler, sealing secrets for the application `identifier`. Answers
// false, without answering the call, for a name it does not know. For one of ours it returns true
// having answered the call, or, for the secret commands, having handed their protection work to
// a thread that answers it when done.
bool dispatch_command(const framework::CommandInvocation& invocation,
                      const std::string& identifier);

// The same, sealing and opening secrets with `protection`, which must outlive every call.
bool dispatch_command_with(const framework::CommandInvocation& invocation,
                           platform::SecretProtection& protection);

}  // namespace kestrova
