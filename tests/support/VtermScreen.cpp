/*
 * Runs terminal output through libvterm and reads the resulting screen back as text. While feed is
 * writing, libvterm calls collectReply and countBell, which reach the object through the pointer
 * registered in the constructor and update replies_ and bells_. Rows and columns count from 1 for
 * callers but from 0 in libvterm, so row and cursor convert between them.
 */
#include "support/VtermScreen.h"

#include <vterm.h>

namespace qzx::test {
namespace {

// For example, 0xE9 takes the two-byte branch and becomes C3 A9.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns)
    : rows_(rows), columns_(columns), vterm_(vterm_new(rows, columns)) {
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &VtermScreen::collectReply, this);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer to this table, so it must outlive the constructor. All screens can
  // share it, because the object is passed separately as this.
  static VTermScreenCallbacks callbacks{};
  callbacks.bell = &VtermScreen::countBell;
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vterm_); }

void VtermScreen::feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

std::string VtermScreen::takeReplies() {
  std::string out;
  // The swap leaves replies_ empty, so no reply is handed out twice.
  out.swap(replies_);
  return out;
}

std::string VtermScreen::row(int row) const {
  std::string out;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    // An empty cell becomes a space, which keeps the text to its right in its column.
    if (cell.chars[0] == 0) {
      out += ' ';
      continue;
    }
    // A cell can hold a base character followed by combining marks, ended by a zero unless the
    // array is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      appendUtf8(out, cell.chars[i]);
    }
  }
  const auto end = out.find_last_not_of(' ');
  out.erase(end == std::string::npos ? 0 : end + 1);
  return out;
}

std::vector<std::string> VtermScreen::text() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= rows_; ++r) rows.push_back(row(r));
  return rows;
}

ScreenCursor VtermScreen::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return {position.row + 1, position.col + 1};
}

void VtermScreen::collectReply(const char* bytes, std::size_t length, void* self) {
  static_cast<VtermScreen*>(self)->replies_.append(bytes, length);
}

int VtermScreen::countBell(void* self) {
  ++static_cast<VtermScreen*>(self)->bells_;
  return 1;
}

}  // namespace qzx::test
