import QtQuick 2.0
import QtTest 1.2

// Choosing a firmware image and flashing it: the image check against the
// device kind, the update-code upload, the flasher's progress, failures and
// the reset after success.
ScreenTestCase {
    name: "Flashing"

    readonly property string checkmark: "resources/upload-checkmark.png"
    readonly property string dropPrompt: "resources/upload-dropfile.gif"

    function init() {
        makeScreen()
    }

    function pictureOf(image) {
        return String(image.source).replace(/^.*\/(resources\/[^\/]+)$/, "$1")
    }

    // An identified PoE clock of generation B (letter "A") and an accepted image.
    function readyToFlash(deviceSettings) {
        startDevice(deviceSettings || {})
        identify()
        compare(part("readyButton").type, "A")
        dropFile(writeImage("firmware.bin", "A"))
        var button = part("readyButton")
        compare(button.bin, true)
        tryCompare(button, "opened", true)
        compare(button.labelBack, "Click here to flash file")
        compare(String(button.backColor), green)
        return button
    }

    function test_fileUrlsBecomeLocalPaths_data() {
        return [
            { tag: "plain", url: "file:///home/staff/fw.bin", path: "/home/staff/fw.bin" },
            { tag: "space", url: "file:///tmp/My%20Firmware.bin", path: "/tmp/My Firmware.bin" },
            { tag: "non-ASCII", url: "file:///tmp/Pr%C3%BCfung/%E2%82%AC.bin", path: "/tmp/Prüfung/€.bin" },
            { tag: "drive letter", url: "file:///C:/Users/staff/fw.bin", path: "C:/Users/staff/fw.bin" },
            { tag: "network host", url: "file://server/share/fw.bin", path: "//server/share/fw.bin" },
            { tag: "localhost", url: "file://localhost/tmp/fw.bin", path: "/tmp/fw.bin" },
            { tag: "trailing line end of a drop", url: "file:///tmp/fw.bin\r\n", path: "/tmp/fw.bin" },
            { tag: "broken escape", url: "file:///tmp/%E2%82.bin", path: "" }
        ]
    }

    function test_fileUrlsBecomeLocalPaths(data) {
        compare(screen.localPath(data.url), data.path)
    }

    function test_imageBeforeIdentificationIsRefusedThenAcceptedAfterIt() {
        var button = part("readyButton")
        var image = part("fileImage")
        var path = writeImage("My Firmware – v2.bin", "A")
        dropFile(path)
        compare(button.bin, false)
        compare(button.file, path)
        compare(pictureOf(image), dropPrompt)
        tryCompare(button, "opened", true)
        compare(button.labelBack, "Invalid file for selected device")
        compare(String(button.backColor), red)
        verify(!tools.exists("flashfile.tmp"))
        tryCompare(button, "opened", false, 4000)

        startDevice({})
        identify()
        dropFile(path)
        compare(button.bin, true)
        compare(pictureOf(image), checkmark)
        compare(tools.readFile("flashfile.tmp"), "firmware body My Firmware – v2.bin")
        tryCompare(button, "labelBack", "Click here to flash file")
    }

    function test_dropsThatAreNoImagesChangeNothing() {
        var button = readyToFlash()
        var held = button.file
        dropFile(tools.path() + "/FIRMWARE.BIN")
        dropFile(tools.path() + "/notes.txt")
        compare(button.file, held)
        compare(button.bin, true)
        compare(pictureOf(part("fileImage")), checkmark)
        verify(tools.exists("flashfile.tmp"))

        var second = writeImage("second.bin", "A")
        dropFile(second)
        compare(button.file, second)
        compare(tools.readFile("flashfile.tmp"), "firmware body second.bin")
    }

    function test_imageForAnotherKindIsRefused() {
        var button = readyToFlash()
        dropFile(writeImage("wifi.bin", "C"))
        compare(button.bin, false)
        compare(button.labelBack, "Invalid file for selected device")
        compare(pictureOf(part("fileImage")), dropPrompt)
        verify(!tools.exists("flashfile.tmp"))
    }

    function test_newIdentificationRetestsTheHeldImage() {
        var button = readyToFlash()
        device.stop()
        startDevice({ address: "127.0.0.3", statuses: { "/var/www/settings.html": 404,
                                                        "/var/www/version.html": 404 } })
        identify("127.0.0.3")
        compare(button.type, "G")
        compare(button.bin, false)
        verify(!tools.exists("flashfile.tmp"))
    }

    function test_flashUploadsTheUpdateCodeAndRunsTheFlasher_data() {
        return [
            { tag: "timestamp", timestamp: "2026-12-07T05:00:00Z", code: "29123829167688589" },
            { tag: "timestamp shorter than the key", timestamp: "12:00", code: "119123888366116111108" }
        ]
    }

    function test_flashUploadsTheUpdateCodeAndRunsTheFlasher(data) {
        installFlasher("echo '% Complete: 42%'; sleep 1; echo '% Complete: 100%'")
        var button = readyToFlash({ timestamp: data.timestamp })
        clickBackFace()
        tryCompare(button, "labelFront", "0%")
        compare(button.noProg, true)

        tryVerify(function () { return uploads().length === 1 }, 5000, "the update code arrives")
        compare(uploads()[0].code, data.code)
        compare(uploads()[0].authorization, "Basic 0bdddfc4a086d0d8cf9b145dca95a3af")

        tryCompare(button, "labelFront", "42%", 5000)
        fuzzyCompare(button.progress, 0.42, 0.0001)
        compare(tools.lastArguments("eflash.exe"),
                ["-i", deviceAddress, "-m", deviceMac, "./flashfile.tmp", "--verbose"])
        compare(tools.readFile("staged-at-flash.bin"), "firmware body firmware.bin")

        tryCompare(button, "labelBack", "Complete", 5000)
        compare(button.complete, true)
        compare(button.opened, true)
        compare(button.noProg, false)
        compare(button.progress, 0)
        verify(!tools.exists("flashfile.tmp"))
    }

    function test_successClearsTheScreenAndIgnoresClicksDuringComplete() {
        var button = readyToFlash()
        clickBackFace()
        tryCompare(button, "labelBack", "Complete", 5000)

        var ip = part("ipAddr")
        var mac = part("macAddr")
        compare(ip.text, "")
        compare(ip.label, "IP Address")
        compareFaces(ip, grey, grey, "IP row after success")
        compare(mac.text, "")
        compare(mac.label, "MAC Address")
        compareFaces(mac, grey, grey, "MAC row after success")
        compare(part("password").label, "Enter Password")
        compare(button.ip, false)
        compare(button.mac, false)
        compare(button.bin, false)
        compare(button.file, "")
        compare(button.type, "")
        compare(pictureOf(part("fileImage")), dropPrompt)
        // Kept for the next device.
        compare(button.ipAddr, deviceAddress)
        compare(button.macAddr, deviceMac)
        compare(button.updateCode, true)

        wait(300)
        mouseClick(button)
        wait(500)
        compare(tools.runCount("eflash.exe"), 1)

        tryCompare(button, "complete", false, 3000)
        compare(button.opened, false)
        compare(button.labelFront, "Insert valid IP")
    }

    function test_flasherErrorShowsWhyUntilTheRetry_data() {
        return [
            { tag: "short reason", line: "ERROR: no answer from the boot loader",
              reason: "no answer from the boot loader", shortened: false },
            { tag: "reason wider than the bar",
              line: "ERROR: unconfirmed: no acknowledgement of the last block (512) after 5 retransmissions; the device may have taken the whole image",
              reason: "unconfirmed: no acknowledgement of the last block (512) after 5 retransmissions; the device may have taken the whole image",
              shortened: true }
        ]
    }

    function test_flasherErrorShowsWhyUntilTheRetry(data) {
        installFlasher("echo '% Complete: 30%'; echo '" + data.line + "'")
        var button = readyToFlash()
        clickBackFace()
        tryCompare(button, "labelBack", "Error during flash, try again.", 5000)
        compare(button.labelDetail, data.reason)
        var detail = findChild(button, "labelDetail")
        compare(detail.visible, true)
        compare(detail.truncated, data.shortened)
        verify(detail.width <= button.width, "the reason fits the bar: " + detail.width)
        // It stays, unlike the 2000 ms notices, until the user acts.
        wait(2500)
        compare(button.opened, true)
        compare(String(button.backColor), red)
        compare(button.labelDetail, data.reason)
        // Everything stays for another try, the staged image included.
        compare(button.ip, true)
        compare(button.mac, true)
        compare(button.bin, true)
        verify(tools.exists("flashfile.tmp"))

        installFlasher("echo '% Complete: 100%'")
        mouseClick(button)
        tryCompare(button, "labelBack", "Complete", 5000)
        compare(button.labelDetail, "")
        compare(detail.visible, false)
        compare(String(button.backColor), green)
        compare(tools.runCount("eflash.exe"), 2)
        verify(!tools.exists("flashfile.tmp"))
    }

    function test_missingFlasherIsAFailedRun() {
        var button = readyToFlash()
        verify(tools.remove("eflash.exe"))
        clickBackFace()
        tryCompare(button, "labelBack", "Error during flash, try again.", 5000)
        verify(/^\.\/eflash\.exe could not be started/.test(button.labelDetail), button.labelDetail)
        compare(String(button.backColor), red)
        compare(button.bin, true)
        verify(tools.exists("flashfile.tmp"))
        // The next step the user takes offers the flash again, without a fill.
        dropFile(button.file)
        compare(button.labelBack, "Click here to flash file")
        compare(button.labelDetail, "")
        compare(button.labelFront, "0%")
        compare(String(button.backColor), green)
        compare(button.opened, true)
        compare(button.noProg, false)
        compare(button.progress, 0)
    }

    function test_flasherEndingBadlyIsAFailedRun_data() {
        return [
            { tag: "non-zero exit status", body: "echo '% Complete: 100%'; exit 1",
              reason: "eflash.exe ended with exit status 1" },
            { tag: "killed half way", body: "echo '% Complete: 50%'; kill -KILL $$",
              reason: "eflash.exe crashed or was stopped" }
        ]
    }

    function test_flasherEndingBadlyIsAFailedRun(data) {
        installFlasher(data.body)
        var button = readyToFlash()
        clickBackFace()
        tryCompare(button, "labelBack", "Error during flash, try again.", 5000)
        compare(button.labelDetail, data.reason)
        compare(String(button.backColor), red)
        compare(button.complete, false)
        compare(button.bin, true)
        verify(tools.exists("flashfile.tmp"))
    }

    function test_doubleClickStartsOneFlash() {
        installFlasher("echo '% Complete: 10%'; sleep 1; echo '% Complete: 100%'; echo > flasher-done")
        var button = readyToFlash({ timestamp: "2026-12-07T05:00:00Z" })
        clickBackFace()
        mouseClick(button) // the back face still takes clicks in its turn
        tryCompare(button, "labelBack", "Complete", 5000)
        verify(tools.exists("flasher-done"), "the flasher ran to its end")
        compare(tools.runCount("eflash.exe"), 1)
        wait(300)
        compare(uploads().length, 1)
    }

    // The lookup tool lingers after its answer; each address has its own MAC.
    function test_nextDeviceGetsItsOwnLookupWhileTheLastOneLingers() {
        var nextMac = "66:77:88:99:aa:bb"
        installArp("case \"$5\" in " + deviceAddress + ") mac=" + deviceMac + ";; *) mac=" + nextMac + ";; esac\n"
                   + "echo \"Reply from $mac for $5 in 0.4 ms\"; exec sleep 30")
        startDevice({})
        startDevice({ address: "127.0.0.4", mac: nextMac })
        identify()
        compare(part("macAddr").label, deviceMac)

        identify("127.0.0.4")
        compare(tools.runCount("arpping.exe"), 2)
        compare(tools.lastArguments("arpping.exe"), ["-n", "1", "-w", "3000", "127.0.0.4"])
        compare(part("macAddr").label, nextMac)
        compare(part("ipAddr").label, "127.0.0.4 (POE Clock Type B)")
        dropFile(writeImage("firmware.bin", "A"))
        clickBackFace()
        tryCompare(part("readyButton"), "labelBack", "Complete", 5000)
        compare(tools.lastArguments("eflash.exe"),
                ["-i", "127.0.0.4", "-m", nextMac, "./flashfile.tmp", "--verbose"])
    }

    function test_addressTypedWhileAProbeRunsIsProbedNext() {
        var first = startDevice({ timestamp: "2026-12-07T05:00:00Z" })
        var second = startDevice({ address: "127.0.0.4", kind: "vo1000", timestamp: "2026-12-07T05:00:00Z" })
        var ip = part("ipAddr")
        var labels = []
        ip.labelChanged.connect(function () { labels.push(ip.label) })
        enterText("ipAddr", deviceAddress)
        wait(300) // the row's caption takes clicks once it has turned back
        enterText("ipAddr", "127.0.0.4")
        tryCompare(ip, "label", "127.0.0.4 (VO1000 Type B)", 2 * probeWait)
        verify(labels.indexOf("127.0.0.4 (POE Clock Type B)") === -1, "no label joins the address to the other device")
        compare(tools.lastArguments("arpping.exe"), ["-n", "1", "-w", "3000", "127.0.0.4"])

        var button = part("readyButton")
        dropFile(writeImage("vo1000.bin", "E"))
        clickBackFace()
        tryCompare(button, "labelBack", "Complete", 5000)
        compare(tools.lastArguments("eflash.exe"),
                ["-i", "127.0.0.4", "-m", deviceMac, "./flashfile.tmp", "--verbose"])
        tryVerify(function () { return second.events("update_code").length === 1 }, 5000,
                  "the update code arrives at the flashed device")
        compare(first.events("update_code").length, 0)
    }

    function test_addressTypedWithoutEnterIsProbedBeforeAnyFlash() {
        var button = readyToFlash({ timestamp: "2026-12-07T05:00:00Z" })
        var first = device
        var second = startDevice({ address: "127.0.0.4", timestamp: "2026-12-07T05:00:00Z" })
        var ip = part("ipAddr")
        mouseClick(ip)
        tryCompare(ip, "opened", true)
        wait(300)
        keyClick(Qt.Key_A, Qt.ControlModifier)
        typeText("127.0.0.4")
        mouseClick(button)
        compare(ip.opened, false)
        compare(ip.label, "Testing IP Address")
        compare(button.ip, false)
        compare(button.opened, false)
        compare(button.labelFront, "Insert valid IP")
        wait(500)
        compare(tools.runCount("eflash.exe"), 0)
        compare(first.events("update_code").length, 0)
        compare(second.events("update_code").length, 0)

        tryCompare(ip, "label", "127.0.0.4 (POE Clock Type B)", probeWait)
        clickBackFace()
        tryCompare(button, "labelBack", "Complete", 5000)
        compare(tools.lastArguments("eflash.exe")[1], "127.0.0.4")
        tryVerify(function () { return second.events("update_code").length === 1 }, 5000,
                  "the update code arrives at the flashed device")
        compare(first.events("update_code").length, 0)
    }

    function test_leadingZerosNameTheSameDeviceEverywhere() {
        startDevice({ address: "127.0.0.10", timestamp: "2026-12-07T05:00:00Z" })
        identify("127.000.0.010")
        var ip = part("ipAddr")
        compare(ip.text, "127.0.0.10")
        compare(ip.label, "127.0.0.10 (POE Clock Type B)")
        compare(tools.lastArguments("arpping.exe"), ["-n", "1", "-w", "3000", "127.0.0.10"])
        dropFile(writeImage("firmware.bin", "A"))
        clickBackFace()
        tryCompare(part("readyButton"), "labelBack", "Complete", 5000)
        compare(tools.lastArguments("eflash.exe"),
                ["-i", "127.0.0.10", "-m", deviceMac, "./flashfile.tmp", "--verbose"])
        tryVerify(function () { return uploads().length === 1 }, 5000, "the update code arrives")
    }

    function test_rightImageDuringARefusalIsOfferedWhenItEnds() {
        var button = readyToFlash()
        dropFile(writeImage("wifi.bin", "C"))
        compare(button.labelBack, "Invalid file for selected device")
        dropFile(writeImage("firmware.bin", "A"))
        compare(button.bin, true)
        // The notice's end turns the button, if only for an instant.
        var turns = 0
        button.openedChanged.connect(function () { ++turns })
        tryVerify(function () { return turns > 0 }, 4000, "the refusal's notice ends")
        compare(button.opened, true)
        compare(button.labelBack, "Click here to flash file")
        compare(String(button.backColor), green)
        clickBackFace()
        tryCompare(button, "labelBack", "Complete", 5000)
    }

    function test_afterAFlashErrorTheButtonShowsWhatTheScreenHolds() {
        installFlasher("echo '% Complete: 40%'; echo 'ERROR: no answer from the boot loader'")
        var button = readyToFlash()
        clickBackFace()
        tryCompare(button, "labelBack", "Error during flash, try again.", 5000)
        compare(button.labelFront, "40%")

        // The next device is of another kind: the held image is refused.
        startDevice({ address: "127.0.0.4", kind: "vo1000" })
        identify("127.0.0.4")
        compare(button.labelDetail, "")
        compare(button.bin, false)
        tryCompare(button, "opened", false, 4000)
        compare(button.labelFront, "Drag and drop valid file")
        compare(String(button.frontColor), grey)
        compare(button.noProg, false)
    }
}
