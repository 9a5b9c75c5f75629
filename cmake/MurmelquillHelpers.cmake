# Warnings as errors on our own code only (never on third-party sources).
function(mq_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A static library from every source file of the given folders (relative to src/).
# New files need no CMake edit; CONFIGURE_DEPENDS re-globs on the next build.
function(mq_library target)
    cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS ARG_DIRS)
        if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${dir})
            message(FATAL_ERROR "${target} names src/${dir}, which does not exist")
        endif()
        file(GLOB found CONFIGURE_DEPENDS
            ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.h)
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        # A layer may still be empty while it is being built up.
        set(placeholder ${CMAKE_BINARY_DIR}/placeholders/${target}.cpp)
        file(WRITE ${placeholder} "")
        list(APPEND sources ${placeholder})
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII
        MQ_VERSION="${PROJECT_VERSION}")
    mq_warnings(${target})
endfunction()

# Precompiled headers: the Qt, QCoro and standard headers that nearly every file includes,
# parsed once per build tree instead of once per file. Three sets: the libraries below ui,
# the widget code, and the tests. A target that shares one (REUSE_FROM) must be compiled
# with the same flags as the target that built it.
set(MQ_PCH_CORE <algorithm> <chrono> <functional> <memory> <optional> <vector>
    <QByteArray> <QCoreApplication> <QCoroTask> <QDateTime> <QDebug> <QFile> <QJsonArray> <QJsonDocument>
    <QJsonObject> <QList> <QObject> <QPointer> <QSettings> <QString> <QStringList> <QTimer> <QUrl> <QVariant>)
set(MQ_PCH_WIDGETS ${MQ_PCH_CORE} <QApplication> <QColor> <QComboBox> <QFont> <QHBoxLayout> <QIcon> <QLabel>
    <QLineEdit> <QPainter> <QPushButton> <QVBoxLayout> <QWidget>)
set(MQ_PCH_TESTS ${MQ_PCH_WIDGETS} <QNetworkAccessManager> <QNetworkReply> <QSignalSpy> <QTemporaryDir> <QTest>)
