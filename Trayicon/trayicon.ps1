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
#
# It also asks /alerts every ten seconds: each alert that turns warning or
# critical shows a balloon naming it (a click on it opens the dashboard), and
# while one is active the icon is the warning sign (yellow) or the error sign
# (red) of the worst. A service with alerts off answers 404: the icon stays
# as it is.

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

# The icon of each level: the system's own, so it reads as the system's
# warnings and errors do.
$levelIcons = @{
    'ok'       = [System.Drawing.SystemIcons]::Application
    'warning'  = [System.Drawing.SystemIcons]::Warning
    'critical' = [System.Drawing.SystemIcons]::Error
}
$balloonIcons = @{
    'warning'  = [System.Windows.Forms.ToolTipIcon]::Warning
    'critical' = [System.Windows.Forms.ToolTipIcon]::Error
}

$icon = New-Object System.Windows.Forms.NotifyIcon
$icon.Icon = $levelIcons['ok']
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
$icon.add_BalloonTipClicked($openDashboard)

# One request at a time; a request that takes longer than this fails.
$client = New-Object System.Net.Http.HttpClient
$client.Timeout = [TimeSpan]::FromSeconds(15)
$request = $null

# /alerts: asked every $alertsEvery ticks of the timer, one request at a time.
$alertsEvery = 10
$alertsTicks = $alertsEvery  # the first tick asks at once
$alertsRequest = $null
# The level last seen of each alert, by "rule|device" (absent: ok).
$alertLevels = @{}

# The tooltip may hold at most 63 characters.
function Set-Tooltip([string]$text) {
    if ($text.Length -gt 63) { $text = $text.Substring(0, 63) }
    $icon.Text = $text
}

# "volume C:\ at 96.2" from an active alert of /alerts.
function Get-AlertName($alert) {
    $name = [string]$alert.rule
    if ($alert.device) { $name += ' ' + [string]$alert.device }
    if ($null -ne $alert.value) { $name += ' at {0:0.#}' -f [double]$alert.value }
    return $name
}

# One answer of /alerts: a balloon for the alerts that turned warning or
# critical since the last answer (the worst of them named, with how many
# more), and the icon of the worst level still active.
function Show-Alerts($answer) {
    $seen = @{}
    $raised = @()
    $worst = 'ok'
    foreach ($alert in @($answer.active)) {
        $level = [string]$alert.level
        if ($level -ne 'warning' -and $level -ne 'critical') { continue }
        $key = [string]$alert.rule + '|' + [string]$alert.device
        $seen[$key] = $level
        if ($alertLevels[$key] -ne $level) { $raised += $alert }
        if ($level -eq 'critical' -or $worst -eq 'ok') { $worst = $level }
    }
    $script:alertLevels = $seen
    $icon.Icon = $levelIcons[$worst]
    if ($raised.Count -eq 0) { return }
    $first = @($raised | Where-Object { $_.level -eq 'critical' }) + @($raised | Where-Object { $_.level -ne 'critical' })
    $top = $first[0]
    $text = Get-AlertName $top
    if ($raised.Count -gt 1) { $text += (' (and {0} more)' -f ($raised.Count - 1)) }
    $title = 'hostpulse: ' + [string]$top.level
    $icon.ShowBalloonTip(10000, $title, $text, $balloonIcons[[string]$top.level])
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
    try {
        if ($null -ne $alertsRequest -and $alertsRequest.IsCompleted) {
            # A refused connection or a 404 (alerts off) fails the task:
            # nothing changes until an answer comes.
            if ($alertsRequest.Status -eq [System.Threading.Tasks.TaskStatus]::RanToCompletion) {
                Show-Alerts ($alertsRequest.Result | ConvertFrom-Json)
            }
            $script:alertsRequest = $null
        }
        $script:alertsTicks = $alertsTicks + 1
        if ($null -eq $alertsRequest -and $alertsTicks -ge $alertsEvery) {
            $script:alertsTicks = 0
            $script:alertsRequest = $client.GetStringAsync($baseUrl + 'alerts')
        }
    } catch {
        # A malformed answer: the next one is asked at the usual time.
        $script:alertsRequest = $null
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
