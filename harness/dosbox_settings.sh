# DOSBox's settings for our runs of FLAME.COM and its checks, for scripts to
# source (tests/dos/run_dosbox.sh, bench/measure_host.sh): an S3 VGA with
# 16 MB, a fixed speed, every device the intro does not use switched off.
#
# dosbox_settings [NAME=VALUE]...: prints the configuration up to, not
# including, [autoexec]. The names and their defaults:
#   output=surface windowresolution=original aspect=false  how the window draws
#   cycles=10000       cycles=fixed CYCLES
#   captures=          where Ctrl+F5 screenshots go (empty: DOSBox's own)
#   nosound=true       the mixer off
#   rate=44100         the mixer's rate
#   oplmode=none       [sblaster] oplmode (opl2 for the AdLib)
#   oplrate=44100      the OPL emulator's rate
dosbox_settings() {
  local output=surface windowresolution=original aspect=false cycles=10000 captures= nosound=true rate=44100
  local oplmode=none oplrate=44100 setting
  for setting in "$@"; do
    case ${setting%%=*} in
      output | windowresolution | aspect | cycles | captures | nosound | rate | oplmode | oplrate) ;;
      *) echo "dosbox_settings: unknown setting '$setting'" >&2; return 2 ;;
    esac
  done
  local "$@"
  cat <<END
[sdl]
fullscreen=false
output=$output
windowresolution=$windowresolution
autolock=false
waitonerror=false
[dosbox]
machine=svga_s3
${captures:+captures=$captures
}memsize=16
[render]
frameskip=0
aspect=$aspect
scaler=none
[cpu]
core=normal
cputype=auto
cycles=fixed $cycles
[mixer]
nosound=$nosound
rate=$rate
blocksize=1024
prebuffer=20
[sblaster]
sbtype=none
oplmode=$oplmode
oplemu=default
oplrate=$oplrate
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
xms=true
ems=false
umb=true
keyboardlayout=none
[ipx]
ipx=false
END
}
