# hostpulse tray icon (Windows). Filled in with the dashboard.
