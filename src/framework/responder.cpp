// The one answer of a page call, and the framework's texts for calls it cannot take.
#include <atomic>

#include "src/framework/framework.h"

namespace framework {

struct Responder::Shared {
  Sink sink;
  std::atomic<bool> answered{false};
  std::atomic<bool> later{false};
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

void Responder::resolve(Json value) const {
  if (!shared_->answered.exchange(true)) shared_->sink(true, std::move(value));
}

void Responder::reject(Json error) const {
  if (!shared_->answered.exchange(true)) shared_->sink(false, std::move(error));
}

bool Responder::answered() const { return shared_->answered; }

void Responder::answer_later() const { shared_->later = true; }

bool Responder::answers_later() const { return shared_->later; }

std::string argument_error_text(std::string_view command, std::string_view argument,
                                std::string_view problem) {
  return "invalid argument `" + std::string(argument) + "` of command `" + std::string(command) +
         "`: " + std::string(problem);
}

std::string not_found_error_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::optional<std::uint64_t> whole_number(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return std::nullopt;
  return value.get<std::uint64_t>();
}

std::optional<std::string> CommandInvocation::string_argument(std::string_view name) const {
  auto it = arguments.find(name);
  if (it == arguments.end()) {
    responder.reject(argument_error_text(command, name, "missing required argument"));
    return std::nullopt;
  }
  if (!it->is_string()) {
    responder.reject(argument_error_text(command, name, "expected a string"));
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace framework
