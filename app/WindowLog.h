#pragma once

// With VARNOK_LOG_WINDOWS set, the program writes a line to standard error
// for each window it shows ("varnok: shown Login \"用户登陆\""): how an
// installed package is checked headless to reach its log-in window and to
// show no error box. Without it nothing is installed and nothing written.
void InstallWindowLogWhenAsked();
