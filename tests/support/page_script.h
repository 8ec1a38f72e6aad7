#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/main_loop.h"

namespace zandrel::test {

enum class ScriptForm {
    Expression,         // evaluated in the main frame, its value is the answer
    AsyncFunctionBody,  // the body of an async function: it may await, it returns the answer
};

// Runs a script in the page, letting the main loop work until it answers, and gives its
// value as text ("error: " and the message when it throws). No answer within the limit
// gives nullopt.
inline std::optional<std::string> runPageScript(
    WebKitWebView* view, const std::string& script, ScriptForm form,
    std::chrono::seconds limit = std::chrono::seconds(60)) {
    struct Answer {
        bool done = false;
        ScriptForm form;
        std::string text;
    };
    // Heap-held: a script that outlives the limit still answers into it later.
    auto* answer = new Answer{false, form, {}};
    const GAsyncReadyCallback answered = [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Answer*>(data);
        GError* error = nullptr;
        JSCValue* value = out->form == ScriptForm::Expression
                              ? webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                           result, &error)
                              : webkit_web_view_call_async_javascript_function_finish(
                                    WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) {
            gchar* text = jsc_value_to_string(value);
            out->text = text;
            g_free(text);
            g_object_unref(value);
        } else {
            out->text = std::string("error: ") + (error != nullptr ? error->message : "");
            g_clear_error(&error);
        }
        out->done = true;
    };
    if (form == ScriptForm::Expression) {
        webkit_web_view_evaluate_javascript(view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, answered, answer);
    } else {
        webkit_web_view_call_async_javascript_function(view, script.c_str(),
                                                       static_cast<gssize>(script.size()), nullptr,
                                                       nullptr, nullptr, nullptr, answered, answer);
    }
    if (!pumpUntil([&] { return answer->done; }, limit)) {
        return std::nullopt;  // the late answer leaks its few bytes rather than write freed memory
    }
    std::string text = std::move(answer->text);
    delete answer;
    return text;
}

// The value of an expression in the page, as text (empty when it gives no answer).
inline std::string evaluate(WebKitWebView* view, const std::string& script) {
    return runPageScript(view, script, ScriptForm::Expression).value_or("");
}

}  // namespace zandrel::test
