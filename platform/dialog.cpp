/*
 * Lays out message-box text in lines of a set width and keeps the state of modal dialogs.
 * wrap_text splits the text at its own line breaks and hands each paragraph to wrap_paragraph,
 * which fills lines word by word, measures in code points and shortens paths through shorten_path;
 * fit_box_text then caps how many lines are shown. dialog_box passes a dialog to the SDL or the
 * headless back end. A Dialog keeps its controls in a map by id: the procedure changes them, click
 * and choose act for the user and reach the procedure through send, and end latches the first
 * result.
 */
#include "platform/dialog.h"

#include "platform/codepage.h"
#include "platform/headless/dialog_script.h"
#include "platform/sdl/sdl_dialog.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// Texts of different byte lengths never match; otherwise each pair of bytes is compared after
// char_lower.
bool equal_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (char_lower(a[i]) != char_lower(b[i]))
            return false;
    }
    return true;
}

// Byte offsets at which the code points of a UTF-8 text start, then its size. Bytes that
// continue a sequence belong to the code point before them (or, at the start, to the
// first one).
std::vector<size_t> code_point_starts(std::string_view text)
{
    // For "aé" (bytes 'a', 0xC3, 0xA9) the result is {0, 1, 3}: two starts, then the size. The
    // trailing size lets callers take starts[i] to starts[i + n] for n code points without a
    // special case at the end.
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

int columns_of(std::string_view text)
{
    // The count of starts less the trailing size entry; an empty text yields {0} and so 0 columns.
    return static_cast<int>(code_point_starts(text).size()) - 1;
}

constexpr std::string_view left_out = "...";
constexpr int left_out_columns = 3;

// A path longer than `columns` shortened to fit them: as much of its start as there is
// room for, cut back to a '/' where it has one, "...", and its last part from the '/'
// before it. A last part too long for that keeps the larger half of the room.
std::string shorten_path(std::string_view path, int columns)
{
    // Callers pass only paths with length > columns and columns > 4, so room is at least 2.
    // Example: "/home/user/saves/game.sav" (25 columns) in 20: room 17, the last slash is at 16,
    // tail 9 fits in room - 1, the head takes 8 columns "/home/us" and is cut back to "/home/",
    // giving "/home/.../game.sav" in 18 columns.
    const std::vector<size_t> starts = code_point_starts(path);
    const int length = static_cast<int>(starts.size()) - 1;
    const int room = columns - left_out_columns;
    // The '/' that begins the last part; one that ends the path begins no part.
    const size_t slash = path.substr(0, path.size() - 1).rfind('/');
    // tail stays 0 when there is no slash or the only one opens the path, which sends the path to
    // the halving case below.
    int tail = 0;
    if (slash != std::string_view::npos && slash > 0)
        tail = length - columns_of(path.substr(0, slash));
    // tail <= room - 1 leaves the head at least one column. Otherwise the tail takes the larger
    // half: with room 17 it is 9 and the head 8, filling the columns exactly.
    const bool whole_last_part = tail > 0 && tail <= room - 1;
    if (!whole_last_part)
        tail = room - room / 2;
    std::string_view head = path.substr(0, starts[static_cast<size_t>(room - tail)]);
    const size_t head_slash = head.rfind('/');
    // Cutting back happens only when the whole last part is kept; a head whose only slash is at
    // offset 0 would keep just "/", so it stays uncut.
    if (whole_last_part && head_slash != std::string_view::npos && head_slash > 0)
        head = head.substr(0, head_slash + 1);
    std::string shortened(head);
    shortened += left_out;
    shortened += path.substr(starts[static_cast<size_t>(length - tail)]);
    return shortened;
}

// One paragraph (no line breaks of its own) laid out into `out`.
void wrap_paragraph(std::string_view paragraph, int columns, std::string& out)
{
    // used counts the columns of the current line; line_empty keeps the spaces before a line's
    // first word from being written, so leading spaces and the spaces at each break are dropped.
    int used = 0;
    bool line_empty = true;
    size_t next = 0;
    while (next < paragraph.size()) {
        const size_t word_start = paragraph.find_first_not_of(' ', next);
        if (word_start == std::string_view::npos)
            break;
        const std::string_view spaces = paragraph.substr(next, word_start - next);
        size_t word_end = paragraph.find(' ', word_start);
        if (word_end == std::string_view::npos)
            word_end = paragraph.size();
        next = word_end;
        std::string shortened;
        std::string_view word = paragraph.substr(word_start, word_end - word_start);
        int length = columns_of(word);
        // Only an overflowing word with a '/' is shortened, and only when the columns leave
        // shorten_path a room of at least 2.
        if (length > columns && word.find('/') != std::string_view::npos && columns > left_out_columns + 1) {
            shortened = shorten_path(word, columns);
            word = shortened;
            length = columns_of(word);
        }
        const int gap = static_cast<int>(spaces.size());
        // The word joins the line together with all the spaces that preceded it, each counted as a
        // column.
        if (!line_empty && used + gap + length <= columns) {
            out += spaces;
            out += word;
            used += gap + length;
            continue;
        }
        if (!line_empty)
            out += '\n';
        // The word begins a line; one longer than a line goes on over the next ones.
        const std::vector<size_t> starts = code_point_starts(word);
        int from = 0;
        // Example: columns 4 and "abcdefghij" write "abcd" and "efgh" on lines of their own and
        // leave "ij" open with used 2. Cuts fall on code point starts, so no character is split.
        while (length - from > columns) {
            out += word.substr(starts[static_cast<size_t>(from)],
                               starts[static_cast<size_t>(from + columns)] - starts[static_cast<size_t>(from)]);
            out += '\n';
            from += columns;
        }
        out += word.substr(starts[static_cast<size_t>(from)]);
        used = length - from;
        line_empty = false;
    }
}

} // namespace

// Each '\n' is written back after its paragraph, so empty paragraphs keep blank lines and a text
// ending in '\n' still ends in one.
std::string wrap_text(std::string_view text, int columns)
{
    if (columns < 1)
        return std::string(text);
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        wrap_paragraph(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                       columns, out);
        if (end == std::string_view::npos)
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::string fit_box_text(std::string_view text, int columns, int lines)
{
    std::string laid_out = wrap_text(text, columns);
    size_t end = 0;
    for (int line = 1; line < std::max(lines, 1); ++line) {
        end = laid_out.find('\n', end);
        if (end == std::string::npos)
            return laid_out;
        ++end;
    }
    if (laid_out.find('\n', end) == std::string::npos)
        return laid_out;
    // The last line that fits says that the rest is left out.
    laid_out.resize(end);
    laid_out += left_out;
    return laid_out;
}

// A null procedure fails before any back end is touched.
intptr_t dialog_box(const DialogTemplate& layout, WindowHandle owner, DialogProcedure procedure, intptr_t param)
{
    if (!procedure)
        return dialog_failed;
    if (!is_headless())
        return detail::run_sdl_dialog(layout, owner, procedure, param);
    return detail::run_headless_dialog(layout, owner, procedure, param);
}

// Controls are keyed by id; a later template with the same id overwrites the kind, text and
// visibility of the earlier entry. Every control starts enabled, with no items and no selection.
Dialog::Dialog(const DialogTemplate& layout, DialogProcedure procedure)
    : procedure_(procedure), caption_(layout.caption)
{
    for (const ControlTemplate& control : layout.controls) {
        Control& made = controls_[control.id];
        made.kind = control.kind;
        made.text = control.text;
        made.visible = control.visible;
    }
}

Dialog::Control* Dialog::find(int id)
{
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

const Dialog::Control* Dialog::find(int id) const
{
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

// A control that exists but is not a combo box counts as missing, so combo operations answer
// combo_error or false for it.
Dialog::Control* Dialog::find_combo(int id)
{
    Control* control = find(id);
    return control && control->kind == ControlKind::combo_box ? control : nullptr;
}

const Dialog::Control* Dialog::find_combo(int id) const
{
    const Control* control = find(id);
    return control && control->kind == ControlKind::combo_box ? control : nullptr;
}

bool Dialog::has_control(int id) const
{
    return find(id) != nullptr;
}

bool Dialog::set_text(int id, const std::string& text)
{
    Control* control = find(id);
    if (!control)
        return false;
    control->text = text;
    return true;
}

std::string Dialog::get_text(int id) const
{
    const Control* control = find(id);
    return control ? control->text : std::string();
}

bool Dialog::show_control(int id, bool shown)
{
    Control* control = find(id);
    if (!control)
        return false;
    control->visible = shown;
    return true;
}

bool Dialog::is_visible(int id) const
{
    const Control* control = find(id);
    return control && control->visible;
}

bool Dialog::enable_control(int id, bool enabled)
{
    Control* control = find(id);
    if (!control)
        return false;
    control->enabled = enabled;
    return true;
}

bool Dialog::is_enabled(int id) const
{
    const Control* control = find(id);
    return control && control->enabled;
}

bool Dialog::combo_reset(int id)
{
    Control* combo = find_combo(id);
    if (!combo)
        return false;
    combo->items.clear();
    combo->selection = combo_error;
    return true;
}

int Dialog::combo_add_string(int id, const std::string& text)
{
    Control* combo = find_combo(id);
    if (!combo)
        return combo_error;
    combo->items.push_back(text);
    return static_cast<int>(combo->items.size() - 1);
}

int Dialog::combo_get_count(int id) const
{
    const Control* combo = find_combo(id);
    return combo ? static_cast<int>(combo->items.size()) : combo_error;
}

std::string Dialog::combo_get_item(int id, int index) const
{
    const Control* combo = find_combo(id);
    if (!combo || index < 0 || static_cast<size_t>(index) >= combo->items.size())
        return std::string();
    return combo->items[static_cast<size_t>(index)];
}

int Dialog::combo_get_selection(int id) const
{
    const Control* combo = find_combo(id);
    return combo ? combo->selection : combo_error;
}

int Dialog::combo_set_selection(int id, int index)
{
    Control* combo = find_combo(id);
    if (!combo)
        return combo_error;
    if (index < 0 || static_cast<size_t>(index) >= combo->items.size()) {
        combo->selection = combo_error;
        return combo_error;
    }
    combo->selection = index;
    return index;
}

// The search starts just past start and wraps. Example: items {"a", "B", "b"} and text "b": start
// -1 finds 1, start 1 finds 2, start 2 wraps and finds 1. A start at or past the end searches from
// 0; an empty list answers combo_error.
int Dialog::combo_find_exact(int id, int start, const std::string& text) const
{
    const Control* combo = find_combo(id);
    if (!combo || combo->items.empty())
        return combo_error;
    const size_t count = combo->items.size();
    const size_t first = start < 0 || static_cast<size_t>(start) >= count ? 0 : static_cast<size_t>(start) + 1;
    for (size_t step = 0; step < count; ++step) {
        const size_t index = (first + step) % count;
        if (equal_ignoring_case(combo->items[index], text))
            return static_cast<int>(index);
    }
    return combo_error;
}

// Only the first call counts; later results are ignored.
void Dialog::end(intptr_t result)
{
    if (ended_)
        return;
    ended_ = true;
    result_ = result;
}

bool Dialog::click(int id)
{
    const Control* control = find(id);
    // An ended dialog and a hidden or disabled button send nothing.
    if (ended_ || !control || control->kind != ControlKind::button || !control->visible || !control->enabled)
        return false;
    // The id goes in the low 16 bits and bn::CLICKED in the high 16, as make_wparam masks them.
    send(wm::COMMAND, make_wparam(static_cast<uint32_t>(id), bn::CLICKED), 0);
    return true;
}

bool Dialog::choose(int id, int index)
{
    Control* combo = find_combo(id);
    if (ended_ || !combo || !combo->visible || !combo->enabled)
        return false;
    // The selection is stored before the procedure hears SELCHANGE, so it can read the new index;
    // an index outside the list clears the selection and nothing is sent.
    if (combo_set_selection(id, index) == combo_error)
        return false;
    send(wm::COMMAND, make_wparam(static_cast<uint32_t>(id), cbn::SELCHANGE), 0);
    return true;
}

bool Dialog::choose(int id, const std::string& text)
{
    const Control* combo = find_combo(id);
    if (!combo)
        return false;
    // Matches with case and takes the first equal entry; visibility, enabled and ended checks
    // happen in choose(int, int).
    for (size_t index = 0; index < combo->items.size(); ++index) {
        if (combo->items[index] == text)
            return choose(id, static_cast<int>(index));
    }
    return false;
}

intptr_t Dialog::send(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return procedure_ ? procedure_(*this, message, wparam, lparam) : 0;
}

} // namespace platform
