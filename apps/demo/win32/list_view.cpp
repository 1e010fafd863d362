/*
 * Wraps list-view messages in plain calls where each row is found by the number stored in its
 * lParam rather than by its position. Callers can therefore keep a key that survives inserts and
 * deletes. SetCellText ignores an index of -1, so a miss from FindRow can be passed straight to
 * it.
 */
#include "demo/win32/list_view.h"

#include "demo/win32/form.h"

namespace corvex::demo {

int InsertRow(HWND list, int index, std::uint64_t data, std::initializer_list<std::u16string> cells) {
    int column = 0, row = -1;
    for (const auto& cell : cells) {
        std::wstring text(Wide(cell));
        // The first cell becomes the item itself, with the caller's number as lParam. The other
        // cells are set as sub-items on the index the insert returned, which is where the list
        // actually placed the row. For example, index 9 in a three-row list gives row 3.
        if (column == 0) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = index;
            item.pszText = text.data();
            item.lParam = static_cast<LPARAM>(data);
            row = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
            // A failed insert returns -1 before any sub-item is set. An empty cells list inserts
            // nothing and also returns -1.
            if (row < 0) return row;
        } else {
            SetCellText(list, row, column, cell);
        }
        ++column;
    }
    return row;
}

void SetCellText(HWND list, int index, int column, std::u16string_view text) {
    if (index < 0) return;
    // Copied because the view may not be null-terminated and the message takes a non-const
    // pointer.
    std::wstring copy(Wide(text));
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = copy.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

std::u16string CellText(HWND list, int index, int column) {
    // Texts longer than the 1024-unit buffer come back cut. The message returns the count of units
    // copied, to which the string is trimmed.
    std::wstring text(1024, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    const auto length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return U16(text);
}

int RowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

int FindRow(HWND list, std::uint64_t data) {
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = static_cast<LPARAM>(data);
    // A start of -1 searches from the first row, and LVFI_PARAM matches on lParam only.
    return static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

std::uint64_t RowData(HWND list, int index) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // Returns 0 when the index names no row.
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
    return static_cast<std::uint64_t>(item.lParam);
}

int SelectedIndex(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }

void SelectIndex(HWND list, int index) {
    // Index -1 applies the change to every row, clearing selection and focus, so at most one row
    // stays selected. A negative index only clears.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (index >= 0) ListView_SetItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

}  // namespace corvex::demo
