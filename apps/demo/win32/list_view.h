// Rows of report-style list views: each row carries a number of the
// caller's (its lParam) by which it is found again, whatever its position.
// Thread: the GUI thread. Failure: a row that is not there is -1 and
// calls on it do nothing.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvex::demo {

// Inserts a row at `index` (the end when larger) with its cells' texts.
int InsertRow(HWND list, int index, std::uint64_t data, std::initializer_list<std::u16string> cells);
void SetCellText(HWND list, int index, int column, std::u16string_view text);
std::u16string CellText(HWND list, int index, int column);
int RowCount(HWND list);
int FindRow(HWND list, std::uint64_t data);
std::uint64_t RowData(HWND list, int index);
int SelectedIndex(HWND list);  // -1: none
void SelectIndex(HWND list, int index);

}  // namespace corvex::demo
