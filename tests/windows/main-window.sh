# Where things are in the program's 600 x 400 main window (client coordinates).
MAIN_WINDOW_TITLE="Vantorel Quellon firmware updater - version 0.53"
MAIN_WINDOW_SIZE="600x400"
# The action button (START, NEXT, RETRY, CLOSE) at 225, 358, 150 x 30.
ACTION_BUTTON_X=300
ACTION_BUTTON_Y=373
ACTION_BUTTON_AREA="150x30+225+358"
# The text in the panel: 50, 150, 500 x 205.
TEXT_PANEL_AREA="500x205+50+150"
