# A display of two screens side by side, joined by Xinerama on X.Org's dummy
# driver (Xvfb's own Xinerama puts both screens at one place): 1024 x 768 at
# (0, 0), the primary, and 800 x 600 at (1024, 0). Sourced by the end-to-end
# and the Wine tests.

# two_heads_unavailable: prints why the server cannot run here, or nothing.
two_heads_unavailable() {
    if ! command -v Xorg >/dev/null; then
        echo "X.Org is needed (package xserver-xorg-core)"
    elif [ ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
        echo "X.Org's dummy driver is needed (package xserver-xorg-video-dummy)"
    elif [ "$(id -u)" -ne 0 ]; then
        echo "X.Org with a configuration of its own runs only as root"
    fi
}

# start_two_heads_server FOLDER: starts the server with its configuration and
# log in FOLDER, exports DISPLAY and sets two_heads_pid; 1 when it did not
# come up.
start_two_heads_server() {
    local folder=$1
    mkdir -p "$folder/xorg.d"
    cat >"$folder/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "Xinerama" "on"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "1024x768" 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync
    Modeline "800x600" 38.25 800 832 912 1024 600 603 607 624 -hsync +vsync
EndSection
Section "Device"
    Identifier "card0"
    Driver "dummy"
    VideoRam 64000
EndSection
Section "Device"
    Identifier "card1"
    Driver "dummy"
    VideoRam 64000
EndSection
Section "Screen"
    Identifier "primary"
    Device "card0"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1024x768"
        Virtual 1024 768
    EndSubSection
EndSection
Section "Screen"
    Identifier "second"
    Device "card1"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "800x600"
        Virtual 800 600
    EndSubSection
EndSection
Section "ServerLayout"
    Identifier "two heads"
    Screen 0 "primary" 0 0
    Screen 1 "second" RightOf "primary"
EndSection
CONF
    rm -f "$folder/display"
    Xorg -displayfd 3 -config "$folder/xorg.conf" -configdir "$folder/xorg.d" \
        -logfile "$folder/xorg.log" -nolisten tcp -noreset -novtswitch -sharevts \
        3>"$folder/display" >/dev/null 2>&1 &
    two_heads_pid=$!
    for _ in $(seq 150); do
        if [ -s "$folder/display" ]; then
            export DISPLAY=":$(head -n 1 "$folder/display")"
            xdpyinfo >/dev/null 2>&1 && return 0
        fi
        kill -0 "$two_heads_pid" 2>/dev/null || break
        sleep 0.1
    done
    return 1
}

# two_heads_errors FOLDER: the first errors of the server's log.
two_heads_errors() {
    grep -E '\(EE\)' "$1/xorg.log" 2>/dev/null | head -n 3
}
