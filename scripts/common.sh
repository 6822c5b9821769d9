# Shared by the run and test scripts: the Debian packages the builds need.
BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev fonts-liberation nlohmann-json3-dev libcli11-dev pkgconf libavcodec-dev libavformat-dev libavutil-dev libswscale-dev)
TEST_PACKAGES=(googletest libgtest-dev libgmock-dev python3-pytest clang-format clang-tidy man-db bsdextrautils lintian desktop-file-utils appstream dpkg-dev slurmctld slurmd slurm-client munge jupyter-nbconvert python3-ipykernel)
# The experiment tool's analysis: Debian's Python libraries of the field.
TOOL_PACKAGES=(python3 python3-pandas python3-scipy python3-statsmodels python3-matplotlib python3-tqdm)
