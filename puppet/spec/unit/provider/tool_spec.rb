# frozen_string_literal: true

require 'spec_helper'
require 'json'
require 'tmpdir'

# The type and its provider applied as an agent applies them, against the
# built tool with the library stand-in preloaded.
describe Puppet::Type.type(:cvclientcfg_declaration).provider(:tool) do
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
  def apply(attributes = {}, options = {})
    Puppet[:noop] = options.fetch(:noop, false)
    resource = Puppet::Type.type(:cvclientcfg_declaration).new(
      { name: 'client', applied_file: applied_file, executable: executable }.merge(base).merge(attributes),
    )
    catalog = Puppet::Resource::Catalog.new
    catalog.add_resource(resource)
    Puppet::Util::Log.with_destination(Puppet::Test::LogCollector.new(logs)) do
      catalog.apply.report.resource_statuses['Cvclientcfg_declaration[client]']
    end
  end

  def calls
    File.exist?(File.join(@folder, 'calls')) ? File.readlines(File.join(@folder, 'calls'), chomp: true) : []
  end

  def configures
    calls.count { |call| call.start_with?('--json configure') }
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
    expect(calls.map { |call| call.split.first(2) }).to eq([['--json', 'check']])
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

    [[20, nil], [21, 'and 1 more warnings about the records'], [300, 'and 280 more warnings about the records']].each do |count, tail|
      it "shows at most 20 of #{count} warnings, and counts the rest" do
        apply(declaration: (1..count).to_h { |index| ["UNKNOWN#{index}", 'x'] })
        expect(warnings.grep(%r{unknown_key}).size).to eq(20)
        expect(warnings.grep(%r{more warnings})).to eq(tail ? [tail] : [])
      end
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

    {
      'an empty file' => ["\n", 'the password is empty'],
      'a file over the maximum' => ['x' * 65_537, 'the password is longer than 65536 bytes'],
    }.each do |what, (content, reason)|
      it "fails on #{what}, configuring nothing" do
        file = File.join(@folder, 'password')
        File.write(file, content)
        status = apply(password_file: file)
        expect([status.failed, configures]).to eq([true, 0])
        expect(logs.map(&:message).join("\n")).to include(reason)
      end
    end
  end

  describe 'on a host whose encoding is Latin-1' do
    around(:each) do |example|
      locales = File.join(@folder, 'locales')
      saved = ENV.to_h.slice('LOCPATH', 'LC_ALL')
      Dir.mkdir(locales)
      system('localedef', '-i', 'en_US', '-f', 'ISO-8859-1', File.join(locales, 'en_US.ISO-8859-1'), out: File::NULL, err: File::NULL)
      expect(File.exist?(File.join(locales, 'en_US.ISO-8859-1', 'LC_CTYPE'))).to be(true), 'localedef made no Latin-1 locale'
      ENV.update('LOCPATH' => locales, 'LC_ALL' => 'en_US.ISO-8859-1')
      example.run
    ensure
      ['LOCPATH', 'LC_ALL'].each { |name| ENV.delete(name) }
      ENV.update(saved)
    end

    it 'gives the library the declaration and the password in it, and converges' do
      expect(apply(declaration: { 'CVUSER_NAME' => 'José' }, password: 'pässwörd').changed).to be(true)
      expect(reached).to include("CVUSER_NAME=Jos\xE9".b).and end_with("CVUSER_PWD=p\xE4ssw\xF6rd".b)
      forget_calls
      expect([apply(declaration: { 'CVUSER_NAME' => 'José' }, password: 'pässwörd').changed, configures]).to eq([false, 0])
    end

    it 'refuses a text the encoding cannot hold, configuring nothing' do
      status = apply(declaration: { 'CVUSER_NAME' => 'Ωmega' })
      expect([status.failed, configures]).to eq([true, 0])
      expect(logs.map(&:message).join("\n")).to include("cannot be written in this host's encoding ISO-8859-1")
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
end
