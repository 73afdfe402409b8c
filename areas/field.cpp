// Overwrite-mode editing of a fixed-width field, shared by the quantity
// field, the base name editor and the entry editor: typing replaces the
// cell under the cursor, nothing is ever inserted or shifted, and the
// cursor wraps inside the field. A number field's value is read here for
// the quantity and the factor alike, and what a number or a name field
// takes of a typed character. The two editors that change the table also
// share the key loop around it.
#include "areas/areas.h"
#include "screen/console.h"
#include "util/cnum.h"
#include "table/table.h"

int numchar(int ch)
{
    if ((ch >= '0' && ch <= '9') || ch == '.')
        return ch;
    return ch == ',' && con.comma ? '.' : 0;
}

int namechar(int ch) { return ch >= 32 && ch <= 126 && ch != '*' ? ch : 0; }

// A character a person sees on the key: printable ASCII, or a code of 128
// or more (a national letter); not a control code.
static bool printable(int ch) { return ch >= 32 && ch != 127; }

double fieldvalue(const char* text, int len)
{
    char run[64];
    int n = 0;
    bool point = false;
    for (; n < len && n < (int)sizeof run - 1; n++) {
        char c = text[n];
        if (c == '.' && !point)
            point = true;
        else if (c < '0' || c > '9')
            break;
        run[n] = c;
    }
    run[n] = 0;
    return cstrtod(run, nullptr);  // "" and "." read as 0
}

int endpos(const char* text, int len)
{
    int pos = 0;
    while (text[pos] && pos != len - 1) {
        pos++;
        if (!text[pos] && pos <= len - 3 && text[pos + 1])
            pos++;
    }
    return pos;
}

static void place(const field* f, int pos) { gotoxy(f->x + pos + 1, f->y + 1); }

static void erase(field* f, int pos)
{
    ScreenPutChar(' ', f->attr, f->x + pos, f->y);
    f->text[pos] = 0;
}

bool fieldkey(field* f, int* pos, int key)
{
    int last = f->len - 1;
    switch (key) {
    case K_LEFT:
        *pos = *pos == 0 ? last : *pos - 1;
        break;
    case K_RIGHT:
        *pos = *pos == last ? 0 : *pos + 1;
        break;
    case K_HOME:
        *pos = 0;
        break;
    case K_END:
        *pos = endpos(f->text, f->len);
        break;
    case K_BKSP:
        *pos = *pos == 0 ? last : *pos - 1;
        erase(f, *pos);
        break;
    case K_DEL:
        erase(f, *pos);
        break;
    case K_PGUP:
        for (int p = *pos; p <= last; p++)
            erase(f, p);
        break;
    default: {
        int ch = typedchar(key);
        int c = ch ? f->take(ch) : 0;
        if (c) {
            f->text[*pos] = (char)c;
            ScreenPutChar(c, f->attr, f->x + *pos, f->y);
            *pos = *pos == last ? 0 : *pos + 1;
        } else if (printable(ch)) {
            ringbell();
        }
        break;
    }
    }
    place(f, *pos);
    return key != K_LEFT && key != K_RIGHT && key != K_HOME && key != K_END;
}

bool editfield(field* f)
{
    int pos = 0;
    bool edited = false;
    for (;;) {
        int key = bioskey(0);
        if (key == K_TAB)
            return edited;
        if (key == K_ESC) {
            isEdited = 1;
            return true;
        }
        if (fieldkey(f, &pos, key)) {
            isEdited = 1;
            edited = true;
        }
    }
}
