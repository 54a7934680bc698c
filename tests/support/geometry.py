"""Where things are in the uninstaller's windows, from the forms, at 100 %.

The frameless main window holds a 720 x 480 card at 12,12; the library's
dialogs come in two sizes, a warning being small and the confirmation large.
Points and rectangles are in window coordinates, logical pixels; scaled()
gives them for another scale factor (150 % under Wine's 144 dpi).
"""

MAIN_SIZE = (744, 504)
WARNING_SIZE = (400, 200)
CONFIRM_SIZE = (480, 240)

# The title bar's close button (24 x 24, right margin 16, centred below the
# top margin of 16 in the 60 px bar).
TITLE_CLOSE = (12 + 720 - 16 - 12, 12 + 16 + (60 - 16 - 24) // 2 + 12)
# The completion page's button in the card's lower right, and a probe inside
# it: filled red once the page shows.
COMPLETED_BTN = (12 + 720 - 36 - 44, 12 + 480 - 24 - 16)
COMPLETED_PROBE = (COMPLETED_BTN[0] - 30, COMPLETED_BTN[1] - 8, 60, 16)
# The completion page's result line: a green mark and text when all is
# gone, orange-red text when something stayed. It stops 10 px left of the
# button's column, which a taller button (Wine's Chinese font) reaches into.
RESULT_PROBE = (12 + 36, 12 + 338, COMPLETED_BTN[0] - 44 - 10 - (12 + 36), 75)
# The down arrow of the completion page's list of what stayed.
LIST_DOWN = (592, 459)
# The progress bar's track: 648 x 16 below the two 24 px labels.
BAR_PROBE = (12 + 36 + 3, 12 + 320 + 26 + 24 + 6 + 3, 642, 10)
# The rows of the reason a refused close shows, at the foot of the progress page.
REFUSED_NOTE = (12 + 36, 12 + 480 - 24 - 40, 600, 40)


def dialog_close(dialog):
    """The close button of a library dialog's title row (44 px high, the
    24 x 24 button 12 px from the right)."""
    return (dialog.width - 1 - 12 - 12, 1 + 22)


def scaled(values, scale):
    """A point, size or rectangle at another scale factor."""
    if scale == 1.0:
        return tuple(values)
    return tuple(int(v * scale) for v in values)


def main_size(scale=1.0):
    return (round(MAIN_SIZE[0] * scale), round(MAIN_SIZE[1] * scale))
