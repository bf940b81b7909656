<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>CMainFrameEventImp</name>
    <message>
        <source>ProductName</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CNewTasksEventImp</name>
    <message>
        <source>New Task</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CToolBarEventImp</name>
    <message>
        <source>Device Config</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Min</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
