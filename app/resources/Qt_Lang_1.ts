<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CMainFrameEventImp</name>
    <message>
        <source>ProductName</source>
        <translation>Remuxel 录像转换工具</translation>
    </message>
</context>
<context>
    <name>CNewTasksEventImp</name>
    <message>
        <source>New Task</source>
        <translation>新建任务</translation>
    </message>
</context>
<context>
    <name>CToolBarEventImp</name>
    <message>
        <source>Device Config</source>
        <translation>设备配置</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>日志</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Min</source>
        <translation>最小化</translation>
    </message>
</context>
</TS>
