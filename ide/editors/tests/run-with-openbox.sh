#!/bin/sh
# Runs a program on the X display xvfb-run made, under the openbox window
# manager, once openbox has taken the display. On a loaded machine openbox
# can take many seconds to start, or lose a race for the display and exit:
# wait up to a minute and start it again when it has gone.
openbox >/dev/null 2>&1 &
wm=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 1200 ]; then
    echo "run-with-openbox: openbox did not start" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  if ! kill -0 "$wm" 2>/dev/null; then
    openbox >/dev/null 2>&1 &
    wm=$!
  fi
  sleep 0.05
done
"$@"
status=$?
kill "$wm" 2>/dev/null
exit $status
