# hostpulse tray icon (Windows PowerShell 5.1 or later).
#
# hostpulse starts this script at start-up ("powershell.exe -File
# Trayicon/trayicon.ps1"). It puts an icon in the notification area whose
# tooltip shows the current CPU and memory load, with a menu:
#   Open dashboard   the dashboard in the default browser (also on double-click)
#   Exit             removes the icon and ends this script (the service runs on)
#
# The service answers /system_info only after its update interval, so the
# request runs in the background and a timer looks at it now and then: the
# menu never waits for the service, and an unreachable service only changes
# the tooltip.

Add-Type -AssemblyName System.Windows.Forms
Add-Type -AssemblyName System.Drawing
Add-Type -AssemblyName System.Net.Http

# The port comes from the service's configuration beside this folder; the
# service itself refuses to start without it, so 8080 is only a fallback.
$port = 8080
try {
    $configPath = Join-Path $PSScriptRoot '..\json\config.json'
    $config = Get-Content -Raw -Path $configPath -ErrorAction Stop | ConvertFrom-Json
    if ($config.port) { $port = [int]$config.port }
} catch { }
$baseUrl = "http://localhost:$port/"

$icon = New-Object System.Windows.Forms.NotifyIcon
$icon.Icon = [System.Drawing.SystemIcons]::Application
$icon.Text = 'hostpulse: waiting for the service'
$icon.Visible = $true

$menu = New-Object System.Windows.Forms.ContextMenuStrip
$openItem = $menu.Items.Add('Open dashboard')
$openItem.Font = New-Object System.Drawing.Font($openItem.Font, [System.Drawing.FontStyle]::Bold)
$exitItem = $menu.Items.Add('Exit')
$icon.ContextMenuStrip = $menu

# Start-Process with a URL opens it in the default browser.
$openDashboard = { try { Start-Process $baseUrl } catch { } }
$openItem.add_Click($openDashboard)
$icon.add_DoubleClick($openDashboard)

# One request at a time; a request that takes longer than this fails.
$client = New-Object System.Net.Http.HttpClient
$client.Timeout = [TimeSpan]::FromSeconds(15)
$request = $null

# The tooltip may hold at most 63 characters.
function Set-Tooltip([string]$text) {
    if ($text.Length -gt 63) { $text = $text.Substring(0, 63) }
    $icon.Text = $text
}

# Runs on the window thread every second: picks up a finished answer, then
# starts the next request. Nothing here waits for the network.
$timer = New-Object System.Windows.Forms.Timer
$timer.Interval = 1000
$timer.add_Tick({
    try {
        if ($null -ne $request -and $request.IsCompleted) {
            if ($request.Status -eq [System.Threading.Tasks.TaskStatus]::RanToCompletion) {
                $info = $request.Result | ConvertFrom-Json
                Set-Tooltip ("hostpulse - CPU {0}%, memory {1}%" -f $info.cpu_usage, $info.memory_usage)
            } else {
                Set-Tooltip 'hostpulse: service unreachable'
            }
            $script:request = $null
        }
        if ($null -eq $request) {
            $script:request = $client.GetStringAsync($baseUrl + 'system_info')
        }
    } catch {
        # A malformed answer or a refused connection: say so and try again.
        Set-Tooltip 'hostpulse: service unreachable'
        $script:request = $null
    }
})

$exitItem.add_Click({
    $timer.Stop()
    $icon.Visible = $false
    [System.Windows.Forms.Application]::Exit()
})

$timer.Start()
try {
    # The message loop; it ends with Application.Exit from the Exit item.
    [System.Windows.Forms.Application]::Run()
} finally {
    $timer.Dispose()
    $icon.Dispose()
    $client.Dispose()
}
