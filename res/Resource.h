// Resource numbers, named by kind and role: IDD_ dialog templates, IDC_ controls, IDS_ strings,
// IDI_ icons, IDM_ menu commands.
#pragma once

#define IDD_ABOUT 100
#define IDS_ABOUT 101
#define IDD_PANEL 102
#define IDI_APPICON 128

#define IDM_ABOUT 0x0010

#define IDC_STATIC (-1)
#define IDC_LOOP 1000
#define IDC_PRINT_POSITION 1001
#define IDC_POSITION 1003
#define IDC_INTERVAL 1004
#define IDC_SET_TIMER 1005
#define IDC_SAVE_PATH 1006
#define IDC_GET_FILE_PATH 1007
#define IDC_TRACK_PATH 1008
#define IDC_TILT_SLIDER 1009
#define IDC_TILT_LABEL 1010
#define IDC_STATUS 1011
#define IDC_RANGE_SLIDER 1012
#define IDC_RANGE_LABEL 1013
