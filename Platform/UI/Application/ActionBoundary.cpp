/*
 * Runs a user's action and turns what it throws into a Failure, then into a log line and an alert.
 * While the exception unwinds, the innermost ActionSubject leaves its path in a thread-local
 * string, where the catching boundary picks it up together with the exception's reason. perform
 * does this through attempt and report, whereas performAsOneStep rolls an edit back and lets the
 * exception go on to an enclosing boundary. alertFor composes the message and puts a general text
 * in place of reasons that are status codes.
 */
#include "UI/Application/ActionBoundary.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <regex>
#include <utility>

#include "Foundation/Exception.h"
#include "Foundation/ThreadKind.h"
#include "Foundation/UndoManager.h"
#include "UI/Dialogs/DialogService.h"

namespace ui {

namespace {

// Head of this thread's chain of live subjects, linked through m_outer, so subjects must end in
// the reverse order of their making.
thread_local ActionSubject* t_innermostSubject = nullptr;
// The subject the exception in flight left, for the boundary that catches it.
thread_local std::string t_failedSubject;
int s_failureCount = 0;

ActionBoundary::Texts& currentTexts()
{
    static ActionBoundary::Texts texts;
    return texts;
}

// Rethrows the exception to sort it by type; a foundation::Exception without a reason answers its
// name instead.
std::string reasonOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const foundation::Exception& exception) {
        return exception.reason().empty() ? exception.name() : exception.reason();
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

void logFailure(const ActionBoundary::Failure& failure)
{
    // Counted here, so report and reportModally both raise it, while a failure that attempt merely
    // answers does not.
    ++s_failureCount;
    std::fprintf(stderr, "%s failed%s%s: %s\n", failure.action.c_str(), failure.path.empty() ? "" : " for ",
        failure.path.c_str(), failure.reason.c_str());
    std::fflush(stderr);
}

// The exception being handled as the failure of the action, with the file it left.
ActionBoundary::Failure failureOfCurrentException(std::string_view action)
{
    ActionBoundary::Failure failure;
    failure.action = std::string(action);
    // Taking the path also empties the slot, so a later failure cannot name this file.
    failure.path = std::exchange(t_failedSubject, std::string());
    failure.reason = reasonOf(std::current_exception());
    return failure;
}

} // namespace

ActionSubject::ActionSubject(std::string path)
    : m_path(std::move(path))
    , m_outer(t_innermostSubject)
    , m_uncaught(std::uncaught_exceptions())
{
    t_innermostSubject = this;
}

// Compares with the count taken at construction, not with zero: a subject made while another
// exception unwinds and ended normally sees 1 > 1 and records nothing.
ActionSubject::~ActionSubject()
{
    // Unwinding: the innermost subject is the one that failed; outer ones leave it be.
    if (std::uncaught_exceptions() > m_uncaught && t_failedSubject.empty())
        t_failedSubject = m_path;
    t_innermostSubject = m_outer;
}

bool ActionBoundary::perform(std::string_view action, QWidget* window, const std::function<void()>& body)
{
    MAIN_THREAD;
    const std::optional<Failure> failure = attempt(action, body);
    if (failure)
        report(*failure, window);
    return !failure;
}

std::optional<ActionBoundary::Failure> ActionBoundary::attempt(
    std::string_view action, const std::function<void()>& body)
{
    MAIN_THREAD;
    // A subject left by an exception that code caught on its own names nothing of this action.
    if (std::uncaught_exceptions() == 0)
        t_failedSubject.clear();
    try {
        body();
        return std::nullopt;
    } catch (...) {
        return failureOfCurrentException(action);
    }
}

void ActionBoundary::performAsOneStep(
    foundation::UndoManager* undo, const std::string& name, const std::function<void()>& body)
{
    MAIN_THREAD;
    if (!undo) {
        body();
        return;
    }
    // Taken before the body runs, so that rollBack reaches back past the first change it
    // registers.
    const std::size_t mark = undo->beginRollbackPoint();
    if (!name.empty())
        undo->setActionName(name);
    try {
        body();
    } catch (...) {
        undo->rollBack(mark);
        // Passed on after the rollback, because reporting is left to the boundary around this
        // call.
        throw;
    }
    undo->commit();
}

void ActionBoundary::reportCurrentException(std::string_view action, QWidget* window)
{
    MAIN_THREAD;
    report(failureOfCurrentException(action), window);
}

void ActionBoundary::report(const Failure& failure, QWidget* window)
{
    MAIN_THREAD;
    logFailure(failure);
    // An alert that cannot be shown must not end the program either: the log line stays.
    try {
        DialogService::current().beginAlertSheet(alertFor(failure), window, [](int) {});
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "The alert could not be shown: %s\n", exception.what());
    }
}

void ActionBoundary::reportModally(const Failure& failure)
{
    MAIN_THREAD;
    logFailure(failure);
    try {
        DialogService::current().runModalAlert(alertFor(failure));
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "The alert could not be shown: %s\n", exception.what());
    }
}

AlertRequest ActionBoundary::alertFor(const Failure& failure)
{
    MAIN_THREAD;
    const Texts& strings = texts();
    AlertRequest alert;
    alert.style = failure.warning ? AlertRequest::Style::Warning : AlertRequest::Style::Critical;
    if (!failure.title.empty()) {
        alert.title = failure.title;
    } else if (failure.path.empty()) {
        alert.title = strings.title;
    } else {
        // The first "%@" gives way to the file's name without its folders, so /a/b.aif shows as
        // b.aif; a text without the mark is used as it stands.
        alert.title = strings.titleForFile;
        if (const auto at = alert.title.find("%@"); at != std::string::npos)
            alert.title.replace(at, 2, std::filesystem::path(failure.path).filename().string());
    }
    // Returning here leaves out the files and the outcome even when they are set.
    if (failure.toldWhole) {
        alert.message = carriesInternalCode(failure.reason) ? strings.internalFailure : failure.reason;
        alert.defaultButton = strings.button;
        return alert;
    }
    alert.message = carriesInternalCode(failure.reason) ? strings.internalFailure : readableReason(failure.reason);
    if (!failure.files.empty()) {
        // The first few in the message; all of them, when there are more, in the details.
        constexpr std::size_t kNamed = 12;
        std::string list, all;
        for (std::size_t i = 0; i < failure.files.size(); ++i) {
            const auto& [path, reason] = failure.files[i];
            const std::string line = "\u201c" + std::filesystem::path(path).filename().string()
                + "\u201d: " + (carriesInternalCode(reason) ? strings.internalFailure : reason) + "\n";
            if (i < kNamed)
                list += line;
            all += line;
        }
        // With 13 files the list holds 12 lines and an ellipsis and the details hold all 13; with
        // 12 the list is complete and the details stay unset.
        if (failure.files.size() > kNamed) {
            list += "\u2026\n";
            all.pop_back();
            alert.details = std::move(all);
        }
        // There is at least one file here, so the list ends in a line break to take off.
        list.pop_back();
        alert.message += (alert.message.empty() ? "" : "\n\n") + list;
    }
    const std::string& outcome = failure.outcome.empty() ? strings.nothingChanged : failure.outcome;
    if (!outcome.empty())
        alert.message += (alert.message.empty() ? "" : "\n\n") + outcome;
    alert.defaultButton = strings.button;
    return alert;
}

std::string ActionBoundary::readableReason(std::string reason)
{
    // "Cannot open file:///a/b.aif: Cannot open \"/a/b.aif\": No such file or directory" says
    // "No such file or directory."
    static const std::regex kCallAndPath(R"(^(Cannot \w+ (file://\S+|"[^"]*")|"[^"]*"): )");
    std::smatch found;
    bool cut = false;
    // Prefixes can be stacked, so they are cut until none is left: Cannot open "/a": "/a": no
    // space loses both and ends as "No space."
    while (std::regex_search(reason, found, kCallAndPath)) {
        reason.erase(0, static_cast<std::size_t>(found.length(0)));
        cut = true;
    }
    // A reason that was nothing but prefixes is empty by now, and front and back below need a
    // character.
    if (reason.empty())
        return reason;
    // What followed the call was the middle of a sentence.
    if (cut && reason.front() >= 'a' && reason.front() <= 'z')
        reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
    if (const char last = reason.back(); last != '.' && last != '!' && last != '?')
        reason += '.';
    return reason;
}

bool ActionBoundary::carriesInternalCode(const std::string& text)
{
    // The name may hold colons and the number a minus sign: "ns::Start failed with -50" matches,
    // "Start failed with an error" does not.
    static const std::regex kStatus(R"(\b[A-Za-z_][\w:]* failed with -?\d+)");
    return std::regex_search(text, kStatus);
}

void ActionBoundary::setTexts(Texts texts)
{
    MAIN_THREAD;
    currentTexts() = std::move(texts);
}

// Refers to the one shared set, so a later setTexts changes what a kept reference reads.
const ActionBoundary::Texts& ActionBoundary::texts() { return currentTexts(); }

int ActionBoundary::failureCount() { return s_failureCount; }

} // namespace ui
