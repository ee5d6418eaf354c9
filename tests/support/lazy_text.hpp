#pragma once

// Text of a table row built on first use: each test runs in a process of
// its own, so large inputs built at static initialisation would be built in
// every process, for every other test too.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace RodthermTest {

class LazyText
{
public:
    LazyText(std::string text)
        : state_(std::make_shared<State>(State {{}, std::move(text)}))
    { }
    LazyText(const char *text)
        : LazyText(std::string(text))
    { }
    template<class Make>
    requires std::is_invocable_r_v<std::string, Make> &&(!std::is_convertible_v<Make, std::string>)LazyText(Make make)
        : state_(std::make_shared<State>(State {std::move(make), std::nullopt}))
    { }

    // Copies share the text, so it is built once however gtest copies rows.
    const std::string &get() const
    {
        if (!state_->text)
            state_->text = state_->make();
        return *state_->text;
    }
    operator const std::string &() const { return get(); }

private:
    struct State {
        std::function<std::string()> make;
        std::optional<std::string> text;
    };
    std::shared_ptr<State> state_;
};

} // namespace RodthermTest
