# frozen_string_literal: true

require 'spec_helper'
require 'json'
require 'tmpdir'


# The type and its provider applied as an agent applies them, against the
# built tool with the library stand-in preloaded.
describe Puppet::Type.type(:cvclientcfg_declaration).provider(:tool), :needs_utf8_tool do
  around(:each) do |example|
    Dir.mktmpdir do |folder|
      File.chmod(0o700, folder)
      @folder = folder
      # Where the agent keeps its state between runs.
      Puppet[:statefile] = File.join(folder, 'state.yaml')
      Puppet[:transactionstorefile] = File.join(folder, 'transactionstore.yaml')
      saved = ENV.to_h.slice('STANDIN_STATUS', 'STANDIN_MESSAGE')
      begin
        example.run
      ensure
        ['STANDIN_STATUS', 'STANDIN_MESSAGE'].each { |name| ENV.delete(name) }
        ENV.update(saved)
        Puppet[:noop] = false
      end
    end
  end

  let(:executable) { ToolUnderTest.wrapper(@folder) }
  let(:applied_file) { File.join(@folder, 'state', 'applied.json') }
  let(:base) { { declaration: { 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'operator' } } }
  let(:logs) { [] }

  # Applies one resource in a catalog of its own; the resource's status.
  # Every record it writes must meet docs/applied-record.schema.json.
  def apply(attributes = {}, options = {})
    Puppet[:noop] = options.fetch(:noop, false)
    resource = Puppet::Type.type(:cvclientcfg_declaration).new(
      { name: 'client', applied_file: applied_file, executable: executable }.merge(base).merge(attributes),
    )
    catalog = Puppet::Resource::Catalog.new
    catalog.add_resource(resource)
    before = File.file?(applied_file) ? File.binread(applied_file) : nil
    status = Puppet::Util::Log.with_destination(Puppet::Test::LogCollector.new(logs)) do
      catalog.apply.report.resource_statuses['Cvclientcfg_declaration[client]']
    end
    written = attributes.fetch(:applied_file, applied_file)
    expect(Contract.schema_problems(written)).to be_nil if File.file?(written) && File.binread(written) != before
    status
  end

  def calls
    File.exist?(File.join(@folder, 'calls')) ? File.readlines(File.join(@folder, 'calls'), chomp: true) : []
  end

  # The tool's command in a call: check or configure.
  def command(call)
    call.split.find { |word| ['check', 'configure'].include?(word) }
  end

  def configures
    calls.count { |call| command(call) == 'configure' }
  end

  # What reached configureClient, all runs together.
  def reached
    path = File.join(@folder, 'record')
    File.exist?(path) ? File.binread(path) : ''
  end

  def forget_calls
    ['calls', 'record'].each { |name| FileUtils.rm_f(File.join(@folder, name)) }
  end

  def message(status)
    status.events.map(&:message).join("\n")
  end

  def warnings
    logs.select { |log| log.level == :warning }.map(&:message)
  end

  # A tool that runs the wrapper and changes its answer as the Python lines
  # say (on answer, the parsed JSON).
  def answering(name, change)
    path = File.join(@folder, name)
    File.write(path, <<~PYTHON)
      #!/usr/bin/python3
      import json, os, subprocess, sys
      answer = json.loads(subprocess.run(['#{executable}'] + sys.argv[1:], stdin=sys.stdin, stdout=subprocess.PIPE,
                                         pass_fds=[fd for fd in (3, 4) if os.path.exists('/dev/fd/%d' % fd)]).stdout)
      #{change}
      json.dump(answer, sys.stdout)
      sys.exit(1 if answer['status'] else 0)
    PYTHON
    File.chmod(0o755, path)
    path
  end

  it 'configures on the first run, and on the second only checks' do
    first = apply(password: 'secret')
    expect([first.changed, first.failed, configures]).to eq([true, false, 1])
    expect(message(first)).to include("before:\n    nothing applied\n  after:\n    record 1: FILESYSTEM=STANDARD: ")
    expect(message(first)).to include('record 3: CVUSER_PWD=***: ')
    expect(reached).to include('FILESYSTEM=STANDARD').and include('CVUSER_NAME=operator').and end_with('CVUSER_PWD=secret')
    expect(File.stat(applied_file).mode & 0o777).to eq(0o600)
    expect(File.stat(File.dirname(applied_file)).mode & 0o777).to eq(0o700)
    forget_calls
    second = apply(password: 'secret')
    expect([second.changed, second.out_of_sync, second.failed]).to eq([false, false, false])
    expect(calls.map { |call| call.split.first(3) }).to eq([['--json', '--utf-8', 'check']])
  end

  {
    'a new declaration' => [{}, { declaration: { 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'backup' } }, 'CVUSER_NAME=backup'],
    'the same records as a string' => [{}, { declaration: ';FILESYSTEM=STANDARD;CVUSER_NAME=operator' }, nil],
    'a new password' => [{ password: 'old' }, { password: 'new' }, 'a new password'],
    'a password given first' => [{}, { password: 'new' }, 'CVUSER_PWD=***'],
    'the password taken away' => [{ password: 'old' }, {}, "after:\n    record 1: FILESYSTEM=STANDARD"],
    'the same password with a line end' => [{ password: 'same' }, { password: "same\n" }, nil],
    'reapply' => [{}, { reapply: true }, 'applied again (reapply)'],
  }.each do |what, (before, after, shown)|
    it "#{shown ? 'changes' : 'changes nothing'} for #{what}" do
      apply(before)
      forget_calls
      status = apply(after)
      expect([status.changed, configures]).to eq(shown ? [true, 1] : [false, 0])
      expect(message(status)).to include(shown) if shown
    end
  end

  it 'names no new password where only the declaration changed' do
    apply(password: 'same')
    status = apply(password: 'same', declaration: { 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'backup' })
    expect(status.changed).to be(true)
    expect(message(status)).to include('CVUSER_NAME=backup')
    expect(message(status)).not_to include('a new password')
  end

  it 'tells a change of the manifest from one that undoes what another engine applied' do
    # An agent's runs, which keep what they applied to tell the two apart.
    allow(Puppet).to receive(:run_mode).and_return(Puppet::Util::RunMode[:agent])
    apply
    intended = apply(declaration: { 'FILESYSTEM' => 'STANDARD' })
    expect([intended.changed, intended.corrective_change]).to eq([true, false])
    # Another engine applies something else, outside Puppet's runs.
    elsewhere = PuppetX::Cvclientcfg::Evaluation.new(
      PuppetX::Cvclientcfg::Evaluation::Settings.new(declaration: { 'CVUSER_NAME' => 'elsewhere' }, applied_file: applied_file,
                                                     executable: executable, allowed_statuses: []),
      nil,
    )
    elsewhere.survey
    elsewhere.apply
    undone = apply(declaration: { 'FILESYSTEM' => 'STANDARD' })
    expect([undone.changed, undone.corrective_change]).to eq([true, true])
    expect(message(undone)).to include('CVUSER_NAME=elsewhere')
  end

  it 'predicts in noop mode, and configures and writes nothing' do
    apply(password: 'secret')
    before = File.binread(applied_file)
    forget_calls
    status = apply({ password: 'secret', declaration: { 'FILESYSTEM' => 'STANDARD' } }, noop: true)
    expect([status.changed, status.out_of_sync, status.events.map(&:status)]).to eq([false, true, ['noop']])
    expect(message(status)).to include('CVUSER_NAME=operator').and include('(noop)')
    expect(configures).to eq(0)
    expect(reached).to eq('')
    expect(File.binread(applied_file)).to eq(before)
  end

  it 'writes nothing in noop mode where nothing was applied yet' do
    status = apply({}, noop: true)
    expect([status.out_of_sync, configures, File.exist?(File.dirname(applied_file))]).to eq([true, 0, false])
  end

  describe 'statuses' do
    before(:each) do
      ENV['STANDIN_STATUS'] = '2'
      ENV['STANDIN_MESSAGE'] = "WARN:CLIENTCFG:CVUSER_PWD_MISSING\n"
    end

    it 'fails on a status not allowed, with its name and the messages, and forgets what was applied' do
      ENV['STANDIN_STATUS'] = '0'
      apply
      ENV['STANDIN_STATUS'] = '2'
      status = apply(declaration: { 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'backup' })
      expect(status.failed).to be(true)
      expect(message(status)).to include('cvclientcfg configure gave status 2 (account_incomplete), which is not allowed: WARN:CLIENTCFG:CVUSER_PWD_MISSING')
      expect(File.exist?(applied_file)).to be(false)
      ENV['STANDIN_STATUS'] = '0'
      forget_calls
      again = apply(declaration: { 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'backup' })
      expect([again.changed, configures]).to eq([true, 1])
    end

    [['account_incomplete'], [2], ['2'], ['agent_failed', 2]].each do |allowed|
      it "records a status allowed as #{allowed.inspect}" do
        status = apply(allowed_statuses: allowed)
        expect([status.changed, status.failed, File.exist?(applied_file)]).to eq([true, false, true])
        forget_calls
        expect([apply(allowed_statuses: allowed).changed, configures]).to eq([false, 0])
      end
    end

    # The stand-in answers for configureClient only; the check's own status
    # comes from a tool that answers as told.
    it "fails a run in sync on the check's status, unless force goes past the pre-check" do
      ENV['STANDIN_STATUS'] = '0'
      teller = File.join(@folder, 'teller')
      File.write(teller, <<~PYTHON)
        #!/usr/bin/python3
        import json, os, subprocess, sys
        answer = json.loads(subprocess.run(['#{executable}'] + sys.argv[1:], stdin=sys.stdin, stdout=subprocess.PIPE,
                                           pass_fds=(3,) if os.path.exists('/dev/fd/3') else ()).stdout)
        if answer['command'] == 'check':
            answer.update(status=2, status_name='account_incomplete', messages=['WARN:CLIENTCFG:CVUSER_PWD_MISSING'])
        json.dump(answer, sys.stdout)
        sys.exit(1 if answer['status'] else 0)
      PYTHON
      File.chmod(0o755, teller)
      expect(apply(executable: teller).changed).to be(true)
      status = apply(executable: teller)
      expect([status.failed, configures]).to eq([true, 1])
      expect(logs.map(&:message).join("\n")).to include('cvclientcfg check gave status 2 (account_incomplete), which is not allowed')
      expect(apply(executable: teller, allowed_statuses: [2]).failed).to be(false)
      expect(apply(executable: teller, force: true).changed).to be(true)
      forced = apply(executable: teller, force: true)
      expect([forced.changed, forced.failed, configures]).to eq([false, false, 2])
    end

    it "fails a noop run on the check's status not allowed, configuring and writing nothing" do
      ENV['STANDIN_STATUS'] = '0'
      apply
      before = File.binread(applied_file)
      forget_calls
      failing = answering('failing', "if answer['command'] == 'check':\n    answer.update(status=2, status_name='account_incomplete', messages=['WARN:CLIENTCFG:CVUSER_PWD_MISSING'])")
      status = apply({ executable: failing, declaration: { 'FILESYSTEM' => 'STANDARD' } }, noop: true)
      expect([status.failed, configures, reached, File.binread(applied_file)]).to eq([true, 0, '', before])
      expect(logs.map(&:message).join("\n")).to include('cvclientcfg check gave status 2 (account_incomplete), which is not allowed: WARN:CLIENTCFG:CVUSER_PWD_MISSING')
      expect(apply({ executable: failing, declaration: { 'FILESYSTEM' => 'STANDARD' }, allowed_statuses: [2] }, noop: true).failed).to be(false)
    end

    it 'names a status above 255 exactly' do
      ENV['STANDIN_STATUS'] = '1321'
      expect(message(apply)).to include('gave status 1321 (missing_group)')
    end
  end

  describe 'warnings' do
    it 'shows the tool\'s warnings, and with strict configures nothing' do
      expect(apply(declaration: { 'FILESYSTEM' => 'STANDARD', 'FILESYSTEMS' => 'x' }).changed).to be(true)
      expect(warnings).to include('record 2 (FILESYSTEMS): unknown_key')
      forget_calls
      status = apply(declaration: { 'FILESYSTEM' => 'STANDARD', 'FILESYSTEMZ' => 'x' }, strict: true)
      expect([status.failed, configures]).to eq([true, 0])
      expect(status.failed).to be(true)
    end

    [[20, nil], [21, '... and 1 more warnings'], [300, '... and 280 more warnings']].each do |count, tail|
      it "shows at most 20 of #{count} warnings, and counts the rest" do
        apply(declaration: (1..count).to_h { |index| ["UNKNOWN#{index}", 'x'] })
        expect(warnings.grep(%r{unknown_key}).size).to eq(20)
        expect(warnings.grep(%r{more warnings})).to eq(tail ? [tail] : [])
      end
    end

    it "shows as many as the tool's shown_warnings_limit says" do
      limiter = answering('limiter', "answer['shown_warnings_limit'] = 3")
      apply(executable: limiter, declaration: (1..5).to_h { |index| ["UNKNOWN#{index}", 'x'] })
      expect(warnings.grep(%r{unknown_key}).size).to eq(3)
      expect(warnings.grep(%r{more warnings})).to eq(['... and 2 more warnings'])
    end
  end

  describe 'the password' do
    it 'reaches the library whole, through a pipe, and only as a hash in the record' do
      password = 'Fleet;pass|w=rd é'
      apply(password: password)
      expect(reached).to end_with("CVUSER_PWD=#{password}".b)
      expect(calls.join("\n")).not_to include('Fleet')
      expect(calls).to all(include('--password-file /dev/fd/3'))
      record = File.read(applied_file)
      expect(record).not_to include('Fleet')
      expect(JSON.parse(record)['password']).to include('kdf' => 'scrypt')
    end

    it 'from password_file, which the tool reads, counts as the same password given as a text' do
      file = File.join(@folder, 'password')
      File.write(file, "from-a-file\n", perm: 0o600)
      expect(apply(password_file: file).changed).to be(true)
      expect(reached).to end_with('CVUSER_PWD=from-a-file')
      expect(calls).to all(include("--password-file #{file}"))
      forget_calls
      expect([apply(password: "from-a-file\n").changed, configures]).to eq([false, 0])
      File.write(file, 'another')
      expect(apply(password_file: file).changed).to be(true)
    end

    it 'takes a file of the maximum with a CR LF line end, the line end not part of it' do
      file = File.join(@folder, 'password')
      File.write(file, "#{'x' * 65_536}\r\n", perm: 0o600)
      expect([apply(password_file: file).changed, configures]).to eq([true, 1])
      expect(reached).to end_with("CVUSER_PWD=#{'x' * 65_536}")
      forget_calls
      expect([apply(password: 'x' * 65_536).changed, configures]).to eq([false, 0])
    end

    {
      'an empty file' => ["\n", 'the password is empty'],
      'a file over the maximum' => ['x' * 65_537, 'the password is longer than 65536 bytes'],
      'a file over the maximum with a CR LF line end' => ["#{'x' * 65_537}\r\n", 'the password is longer than 65536 bytes'],
      'a file that is no valid UTF-8' => ["\xFF\xFEsecret-bytes\n".b, 'is no valid UTF-8 (its bytes are not shown)'],
    }.each do |what, (content, reason)|
      it "fails on #{what}, configuring nothing" do
        file = File.join(@folder, 'password')
        File.write(file, content)
        status = apply(password_file: file)
        expect([status.failed, configures]).to eq([true, 0])
        expect(logs.map(&:message).join("\n")).to include(reason)
        expect(logs.map(&:message).join("\n").b).to not_include('secret-bytes').and(not_include("\xFF".b))
      end
    end
  end

  describe 'a declaration string' do
    it 'reaches the library with a final CR, which is no line end of its own' do
      expect(apply(declaration: ";FILESYSTEM=STANDARD;CVUSER_NAME=operator\r").changed).to be(true)
      expect(reached).to end_with(";FILESYSTEM=STANDARD;CVUSER_NAME=operator\r")
      forget_calls
      expect([apply(declaration: ";FILESYSTEM=STANDARD;CVUSER_NAME=operator\r").changed, configures]).to eq([false, 0])
      expect(apply(declaration: ';FILESYSTEM=STANDARD;CVUSER_NAME=operator').changed).to be(true)
    end
  end

  # Which records are the password is the tool's to say (explanation[].password);
  # the module refuses the declaration on its verdict, naming the record by
  # its position only.
  describe "the tool's verdict on password records" do
    Contract.table('password_keys.json')['cases'].each do |key_case|
      key = key_case['key']
      refused = key_case['verdict'] != 'other'
      it "#{refused ? 'refuses' : 'takes'} the key #{key.inspect}#{key_case['equals'] ? ' with' : ' without'} '=' in a declaration string" do
        record = key_case['equals'] ? "#{key}=hidden-value" : key
        status = apply(declaration: ";FILESYSTEM=STANDARD;#{record}", password: 'given-apart')
        shown = (logs.map(&:message) + status.events.map(&:message)).join("\n")
        if refused
          expect([status.failed, configures]).to eq([true, 0])
          expect(shown).to include('record 2 of the declaration holds a password: give it with password or password_file')
          expect(shown).not_to include('hidden-value')
        else
          expect(shown).not_to include('holds a password')
        end
        expect(shown).not_to include('given-apart')
      end
    end

    it 'takes the password record the tool adds from password, last' do
      expect(apply(password: 'given-apart').failed).to be(false)
    end
  end

  # The module gives the tool UTF-8 with --utf-8 on every host; the tool
  # converts it to the host's encoding, or refuses with a line that says why.
  {
    'EUC-JP' => ['ja_JP', 'EUC-JP', 'ヤマダ', 'パスワード'],
    'GB18030' => ['zh_CN', 'GB18030', '张伟', '密码€'],
  }.each do |encoding, (locale, charmap, name, password)|
    describe "on a host whose encoding is #{encoding}" do
      around(:each) do |example|
        locales = File.join(@folder, 'locales')
        saved = ENV.to_h.slice('LOCPATH', 'LC_ALL')
        Dir.mkdir(locales)
        system('localedef', '-i', locale, '-f', charmap, File.join(locales, "#{locale}.#{charmap}"), out: File::NULL, err: File::NULL)
        expect(File.exist?(File.join(locales, "#{locale}.#{charmap}", 'LC_CTYPE'))).to be(true), "localedef made no #{encoding} locale"
        ENV.update('LOCPATH' => locales, 'LC_ALL' => "#{locale}.#{charmap}")
        example.run
      ensure
        ['LOCPATH', 'LC_ALL'].each { |variable| ENV.delete(variable) }
        ENV.update(saved)
      end

      it 'gives the library the declaration and the password in it, always with --utf-8, and converges' do
        expect(apply(declaration: { 'CVUSER_NAME' => name }, password: password).changed).to be(true)
        expect(reached).to include("CVUSER_NAME=#{name.encode(encoding)}".b).and end_with("CVUSER_PWD=#{password.encode(encoding)}".b)
        expect(calls).to all(start_with('--json --utf-8 '))
        forget_calls
        expect([apply(declaration: { 'CVUSER_NAME' => name }, password: password).changed, configures]).to eq([false, 0])
      end

      it 'gives the library a password file in it' do
        file = File.join(@folder, 'password')
        File.write(file, "#{password}\n", perm: 0o600)
        expect(apply(password_file: file).changed).to be(true)
        expect(reached).to end_with("CVUSER_PWD=#{password.encode(encoding)}".b)
        forget_calls
        expect([apply(password: password).changed, configures]).to eq([false, 0])
      end
    end
  end

  describe 'on a host of the C locale' do
    around(:each) do |example|
      saved = ENV.to_h.slice('LC_ALL')
      ENV['LC_ALL'] = 'C'
      example.run
    ensure
      ENV.delete('LC_ALL')
      ENV.update(saved)
    end

    it "fails on a text beyond ASCII with the tool's line, configuring nothing and blaming no package" do
      status = apply(declaration: { 'CVUSER_NAME' => 'José' })
      expect([status.failed, configures]).to eq([true, 0])
      shown = logs.map(&:message).join("\n")
      expect(shown).to include('cvclientcfg check: ').and include('ANSI_X3.4-1968')
      expect(shown).not_to include('older')
    end

    it 'applies a declaration of ASCII alone' do
      expect([apply.changed, configures]).to eq([true, 1])
    end
  end

  describe 'force' do
    it 'passes --force, so that the tool adds its record' do
      apply(force: true)
      expect(calls).to all(include('--force'))
      expect(reached).to include('FORCE_CONFIGURE=YES')
    end
  end

  describe 'failures before anything is configured' do
    it 'names the package and the class when the tool is missing' do
      status = apply(executable: 'cvclientcfg-nowhere')
      expect(status.failed).to be(true)
      expect(logs.map(&:message).join("\n")).to include('install the package cvclientcfg (the class cvclientcfg::install does)')
    end

    it 'leaves a file that is not a record as it is' do
      FileUtils.mkdir_p(File.dirname(applied_file), mode: 0o700)
      File.write(applied_file, '{"log-level": "info"}')
      status = apply
      expect([status.failed, configures, File.read(applied_file)]).to eq([true, 0, '{"log-level": "info"}'])
    end

    it 'fails on an answer without an explanation' do
      old = File.join(@folder, 'old-tool')
      File.write(old, "#!/bin/sh\necho '{\"command\": \"check\", \"status\": 0, \"status_name\": \"ok\", \"warnings\": []}'\n")
      File.chmod(0o755, old)
      status = apply(executable: old)
      expect(status.failed).to be(true)
      expect(logs.map(&:message).join("\n")).to include('cvclientcfg check explained no declaration')
    end
  end

  describe 'the record' do
    let(:lock) { "#{applied_file}.lock" }
    let(:quiet) { Class.new { def warning(_text); end }.new }

    # One run as the agent makes it, outside a catalog: survey, and apply
    # when the declaration is to be configured; whether it configured.
    def run_once(declaration, tool = executable)
      evaluation = PuppetX::Cvclientcfg::Evaluation.new(
        PuppetX::Cvclientcfg::Evaluation::Settings.new(declaration: declaration, applied_file: applied_file, executable: tool, allowed_statuses: []),
        quiet,
      )
      evaluation.survey
      return false if evaluation.unchanged?
      evaluation.apply
      true
    end

    it 'is locked before it is read, also when it is in sync' do
      apply
      holder = File.open(lock, File::RDWR)
      holder.flock(File::LOCK_EX)
      waiter = Thread.new { run_once(base[:declaration]) }
      Locks.wait_until('the run in sync waits for the lock', stop: -> { !waiter.alive? }) { Locks.waiter?(lock) }
      holder.close
      expect(waiter.value).to be(false)
    end

    Contract.table('forged_records.json')['cases'].each do |forged|
      it "#{forged['verdict'] == 'refused' ? 'fails on' : 'takes'} #{forged['name']} (#{forged['verdict']})" do
        FileUtils.mkdir_p(File.dirname(applied_file), mode: 0o700)
        text = forged['text_base64'] ? Base64.strict_decode64(forged['text_base64']) : forged['text']
        File.binwrite(applied_file, text)
        File.chmod(0o600, applied_file)
        status = apply(password: 'secret')
        if forged['verdict'] == 'refused'
          expect([status.failed, configures, File.binread(applied_file)]).to eq([true, 0, text.b])
        else
          expect([status.changed, configures]).to eq([true, 1])
          entry = JSON.parse(File.read(applied_file))['password']
          expect(PuppetX::Cvclientcfg::Secret.accepted?(entry) && PuppetX::Cvclientcfg::Secret.matches?(entry, 'secret'.b)).to be(true)
        end
      end
    end

    it 'removes what a run that died left beside it, under the lock, also when in sync' do
      apply
      left = File.join(File.dirname(applied_file), '.applied.json.tmp-Xq3v9a')
      File.write(left, 'half a record')
      expect(apply.changed).to be(false)
      expect(File.exist?(left)).to be(false)
    end

    # Killed at each moment of a run, the next run configures again, or is
    # in sync where the record was written whole.
    describe 'a run killed' do
      let(:marker) { File.join(@folder, 'reached') }

      # Runs declaration in a child process that stops for good where the
      # hook says, and kills it there.
      def killed_at(declaration, hook)
        child = fork do
          hook.call(marker)
          run_once(declaration)
        ensure
          exit!(0)
        end
        Locks.wait_until('the run reaches the moment', stop: -> { Process.waitpid(child, Process::WNOHANG) }) { File.exist?(marker) }
        Process.kill('KILL', child)
        Process.wait(child)
      end

      stop_in = lambda do |owner, name, condition|
        lambda do |marker|
          owner.prepend(Module.new do
            define_method(name) do |*arguments, **options, &block|
              if condition.call(self, arguments)
                FileUtils.touch(marker)
                sleep
              end
              super(*arguments, **options, &block)
            end
          end)
        end
      end
      tool = PuppetX::Cvclientcfg::Tool.singleton_class
      record = PuppetX::Cvclientcfg::AppliedRecord
      {
        'while the tool checks' => [stop_in.call(tool, :run, ->(_, arguments) { arguments[1].include?('check') }), true],
        'after the record went, before the tool configures' =>
          [stop_in.call(tool, :run, ->(_, arguments) { arguments[1].include?('configure') }), true],
        'while the temporary file is written' => [stop_in.call(File, :fsync, ->(file, _) { file.path.include?('.tmp-') }), true],
        'after the rename, before the lock is released' => [stop_in.call(record, :close, ->(_, _) { true }), false],
      }.each do |moment, (hook, again)|
        it "#{moment}: the next run #{again ? 'configures again' : 'is in sync'} and nothing is left" do
          apply
          changed = { 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'killed' }
          killed_at(changed, hook)
          forget_calls
          expect(run_once(changed)).to be(again)
          expect(configures).to eq(again ? 1 : 0)
          expect(Dir.children(File.dirname(applied_file)).sort).to eq(['applied.json', 'applied.json.lock'])
          expect(JSON.parse(File.read(applied_file))['declaration'].map { |entry| entry['value'] }).to include('killed')
        end
      end

      it 'while the tool configures: the tool keeps the lock, and the next run waits for it and configures again' do
        apply
        go = File.join(@folder, 'go')
        holding = File.join(@folder, 'holding')
        File.write(holding, <<~SH)
          #!/bin/sh
          # Stops in configure until the test says go; the lock inherited stays held.
          case " $* " in *" configure "*) : >'#{marker}'; while [ ! -e '#{go}' ]; do sleep 0.01; done ;; esac
          exec '#{executable}' "$@"
        SH
        File.chmod(0o755, holding)
        killed = { 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'killed-run' }
        child = fork do
          run_once(killed, holding)
        ensure
          exit!(0)
        end
        Locks.wait_until('the tool configures', stop: -> { Process.waitpid(child, Process::WNOHANG) }) { File.exist?(marker) }
        expect(File.exist?(applied_file)).to be(false)
        Process.kill('KILL', child)
        Process.wait(child)
        File.open(lock) { |other| expect(other.flock(File::LOCK_EX | File::LOCK_NB)).to be(false) }
        following = Thread.new { run_once({ 'FILESYSTEM' => 'STANDARD', 'CVUSER_NAME' => 'next-run' }) }
        Locks.wait_until("the next run waits for the killed run's tool", stop: -> { !following.alive? }) { Locks.waiter?(lock) }
        FileUtils.touch(go)
        expect(following.value).to be(true)
        expect(reached.rindex('next-run')).to be > reached.rindex('killed-run')
        expect(JSON.parse(File.read(applied_file))['declaration'].map { |entry| entry['value'] }).to include('next-run')
      end
    end
  end

  describe 'the records of both engines (tests/contract/records)' do
    Contract.records.each do |fixture|
      name = File.basename(fixture)
      it "believes #{name}, made of the password tests/contract/records/passwords.json names" do
        expect(Contract.schema_problems(fixture)).to be_nil
        FileUtils.mkdir_p(File.dirname(applied_file), mode: 0o700)
        FileUtils.cp(fixture, applied_file)
        File.chmod(0o600, applied_file)
        record = PuppetX::Cvclientcfg::AppliedRecord.open(applied_file, &:read)
        expect(record).to eq(JSON.parse(File.read(fixture)))
        password = Contract.passwords.fetch(name)
        expect(PuppetX::Cvclientcfg::Secret.matches?(record['password'], password&.b)).to be(true)
        expect(PuppetX::Cvclientcfg::Secret.matches?(record['password'], "#{password}x".b)).to be(false) if password
      end
    end
  end
end

describe Puppet::Type.type(:cvclientcfg_declaration).provider(:tool), needs_utf8_tool: false do
  it 'says exactly that the tool is older than the module when it has no --utf-8' do
    Dir.mktmpdir do |folder|
      old = File.join(folder, 'old-tool')
      File.write(old, <<~SH)
        #!/bin/sh
        case "$1" in --help) echo 'Usage: cvclientcfg [--json] check INPUT'; exit 0 ;; esac
        echo '{"command": null, "status": null, "explanation": null, "error": "unknown option"}'
        exit 2
      SH
      File.chmod(0o755, old)
      evaluation = PuppetX::Cvclientcfg::Evaluation.new(
        PuppetX::Cvclientcfg::Evaluation::Settings.new(declaration: { 'A' => '1' }, applied_file: File.join(folder, 'state', 'applied.json'),
                                                       executable: old, allowed_statuses: []),
        nil,
      )
      expect { evaluation.survey }.to raise_error(PuppetX::Cvclientcfg::Failure,
                                                  "the cvclientcfg tool #{old} has no option --utf-8: the package cvclientcfg is older than this module")
    end
  end
end
